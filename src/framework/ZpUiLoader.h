// ZpUiLoader: the loader of every .ui form. Besides the toolkit's widgets it creates the program's own
// controls named in forms ("ZpColorButton", "ZpFalloffControl", "ZpVec3Control"). Designer plug-ins
// are looked for only in the program's own "uiplugins" folder next to the executable, never in
// system-wide or root-level folders, not even by the toolkit loader's own constructor.
//
// loadForm() is the way to load a form file: a missing or unreadable file is logged and yields an
// empty widget, so that callers never hold a null form.
#pragma once

#include <QUiLoader>

class ZpInterface;

class ZpUiLoader : public QUiLoader
{
    Q_OBJECT
public:
    explicit ZpUiLoader(QObject* parent = nullptr);

    QWidget* createWidget(const QString& className, QWidget* parent = nullptr, const QString& name = QString()) override;

    // Loads the form file with the given parent. On failure logs "Error:" and returns a new empty
    // widget with that parent (and sets *ok to false when given).
    static QWidget* loadForm(const QString& path, QWidget* parent, ZpInterface* interface, bool* ok = nullptr);
    // The same with the toolkit's plain loader (no program controls), as some dialogs load their forms.
    static QWidget* loadPlainForm(const QString& path, QWidget* parent, ZpInterface* interface, bool* ok = nullptr);
    // The one folder searched for designer plug-ins: "<executable folder>/uiplugins" (none when the
    // executable folder is not known).
    static QStringList pluginFolders();
    static void restrictPluginPaths(QUiLoader& loader);

private:
    class LibraryFoldersAside;
    ZpUiLoader(QObject* parent, const LibraryFoldersAside&);
};
