// Form loading: the program's controls by class name, plug-in folders limited to the program's own,
// and an empty widget with an error line for a form that cannot be read.
#include "framework/ZpUiLoader.h"

#include "app/ZpGlobals.h"
#include "app/ZpLogDevice.h"
#include "ui/ZpColorButton.h"
#include "ui/ZpFalloffControl.h"
#include "ui/ZpVector3DControl.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <optional>

// The toolkit's loader fills its list of designer plug-ins in its own constructor, from the "designer"
// folder of every library folder, before restrictPluginPaths() can narrow it: plug-ins installed with the
// toolkit's tools (a web view and a quick widget among them) were loaded into every run, tens of megabytes
// resident from start-up on, and code from system-wide folders the loader is meant never to search. While
// an object of this class lives, the library folders are the program's own folder only, which holds no
// "designer" folder; the folders come back when it ends, before any form is read (forms may need image
// plug-ins). Forms are loaded on the interface thread only, so nothing else sees the narrowed list.
class ZpUiLoader::LibraryFoldersAside
{
public:
    LibraryFoldersAside() : saved(QCoreApplication::libraryPaths())
    {
        QCoreApplication::setLibraryPaths(ZpUiLoader::pluginFolders());
    }
    ~LibraryFoldersAside() { QCoreApplication::setLibraryPaths(saved); }
    LibraryFoldersAside(const LibraryFoldersAside&) = delete;
    LibraryFoldersAside& operator=(const LibraryFoldersAside&) = delete;

private:
    QStringList saved;
};

// The folders stay aside until the delegated constructor has ended (the argument lives that long).
ZpUiLoader::ZpUiLoader(QObject* parent) : ZpUiLoader(parent, LibraryFoldersAside()) {}

ZpUiLoader::ZpUiLoader(QObject* parent, const LibraryFoldersAside&) : QUiLoader(parent)
{
    restrictPluginPaths(*this);
}

QStringList ZpUiLoader::pluginFolders()
{
    if (ZP_BIN.isEmpty())
        return {};
    return {ZP_BIN + QStringLiteral("/uiplugins")};
}

void ZpUiLoader::restrictPluginPaths(QUiLoader& loader)
{
    loader.clearPluginPaths();
    for (const QString& folder : pluginFolders())
        loader.addPluginPath(folder);
}

QWidget* ZpUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    // The toolkit's list is the same for every loader of the run (the plug-in folders are fixed), and
    // building it costs a search of the plug-ins: keep it.
    static const QSet<QString> available = [this] {
        const QStringList names = availableWidgets();
        return QSet<QString>(names.begin(), names.end());
    }();

    QWidget* w = nullptr;
    if (available.contains(className))
        w = QUiLoader::createWidget(className, parent, name);
    else if (className == QLatin1String("ZpColorButton"))
        w = new ZpColorButton(parent);
    else if (className == QLatin1String("ZpFalloffControl"))
        w = new ZpFalloffControl(parent);
    else if (className == QLatin1String("ZpVec3Control"))
        w = new ZpVector3DControl(parent);
    else
        // The designer's own elements that the list leaves out (the "Line" separator); any other class
        // gets nothing here, and the form builder then makes the base class the form declares for it.
        w = QUiLoader::createWidget(className, parent, name);
    if (w)
        w->setObjectName(name);
    return w;
}

static QWidget* loadWith(QUiLoader& loader, const QString& path, QWidget* parent, ZpInterface* interface, bool* ok)
{
    QFile file(path);
    QWidget* form = nullptr;
    if (file.open(QIODevice::ReadOnly)) {
        form = loader.load(&file, parent);
        file.close();
    }
    if (ok)
        *ok = form != nullptr;
    if (!form) {
        zpLog(interface) << "Error:" << "Couldn't load form" << path << loader.errorString();
        form = new QWidget(parent);
    }
    form->setMinimumHeight(1);
    return form;
}

QWidget* ZpUiLoader::loadForm(const QString& path, QWidget* parent, ZpInterface* interface, bool* ok)
{
    ZpUiLoader loader;
    return loadWith(loader, path, parent, interface, ok);
}

QWidget* ZpUiLoader::loadPlainForm(const QString& path, QWidget* parent, ZpInterface* interface, bool* ok)
{
    std::optional<QUiLoader> loader;
    {
        LibraryFoldersAside aside;
        loader.emplace();
    }
    restrictPluginPaths(*loader);
    return loadWith(*loader, path, parent, interface, ok);
}
