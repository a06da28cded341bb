// The application command module's dialogs: preferences, keyboard shortcuts, turntable, help and about.
#include "framework/ZpCore.h"

#include "app/ZpBuildInfo.h"
#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpDialog.h"
#include "framework/ZpLambdaInterfaceHandler.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpPreferencesHandler.h"
#include "framework/ZpShortcutsHandler.h"
#include "framework/ZpTurntableHandler.h"
#include "framework/ZpUiLoader.h"
#include "ui/ZpShortcutManager.h"

#include <QDesktopServices>
#include <QMainWindow>
#include <QDir>
#include <QTabWidget>
#include <QUrl>

#include <algorithm>
#include <memory>

// Builds and runs the dialogs of the command module and opens web addresses held in the
// preferences. A dialog gets its bottom buttons with their result codes and its form, then a
// handler is bound to the widgets, and only then is it run. The result code decides whether the
// edits are saved, dropped or acted on. The handler's connections are broken before handler and
// dialog are destroyed. Only the turntable keeps values from one showing to the next, in a member.
QString ZpCore::versionText()
{
    return QStringLiteral("3") + QStringLiteral(".") + QStringLiteral("00");
}

QString ZpCore::buildNumberText()
{
    return QString::number(ZpInterface::kBuildNumber);
}

QString ZpCore::buildDateText()
{
    return QString::fromLatin1(zpBuildDate());
}

static void runModal(ZpDialog& dialog, ZpInterface* interface)
{
    // Shown modal from the start (a plain show would leave the later exec without its modality).
    dialog.open();
    dialog.raise();
    if (interface)
        interface->centerWidget(&dialog, nullptr);
    // Blocks until the dialog ends. The code isn't returned, so callers read it from
    // dialog.result().
    dialog.exec();
}

void ZpCore::editPreferences()
{
    QWidget* mainWindow = interface ? interface->getMainWindow() : nullptr;
    ZpDialog dialog(QStringLiteral("Preferences"), true, false, mainWindow);
    dialog.interface = interface;
    // Declared after the dialog and so destroyed before it, which means the handler never outlives
    // the widgets it is bound to.
    auto handler = std::make_unique<ZpPreferencesHandler>(connection);

    // The last argument is false, so a click leaves the dialog open and the code 2 is never
    // returned; the button is left to the handler. Save and Cancel end the dialog with 1 and 0.
    dialog.addBottomButton(QStringLiteral("Restore Defaults"), QStringLiteral("preferences_restoreDefaults"), 2, false);
    dialog.addBottomStretch();
    dialog.addBottomButton(QStringLiteral("Save"), QStringLiteral("preferences_save"), 1, true);
    dialog.addBottomButton(QStringLiteral("Cancel"), QStringLiteral("preferences_cancel"), 0, true);

    auto* tabs = new QTabWidget();
    // A relative path, resolved against the working directory of the process. Each file found
    // there becomes a tab, with no test of its extension.
    QDir folder(QStringLiteral("ui/preferences"));
    QStringList paths;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort))
        paths.append(info.filePath());
    // Case-sensitive order of the paths, whatever the file system lists.
    std::sort(paths.begin(), paths.end());
    // The tabs follow the sorted order, in which capitals come first: "Zoom.ui" would stand before
    // "bake.ui".
    for (const QString& path : paths) {
        QWidget* form = ZpUiLoader::loadForm(path, nullptr, interface);
        tabs->addTab(form, form->windowTitle());
    }
    dialog.setWidget(tabs);
    dialog.setBottomDefaultButton(QStringLiteral("preferences_save"));

    // Comes after setWidget, so the tabs are already part of the dialog when the handler is bound
    // to it; the controls are filled from the current preferences next.
    handler->handleWidget(&dialog);
    handler->propertiesToControls(preferences);

    dialog.open();
    if (interface)
        interface->centerWidget(&dialog, nullptr);
    const int result = dialog.exec();
    // Only Save gives 1. Cancel and closing the window both give 0, and nothing is then
    // transferred.
    if (result == 1) {
        if (handler->transferAndSaveToGlobalPreferences()) {
            zpLog(interface) << "Reload preferences...";
            if (interface)
                interface->reloadPreferences();
            zpLog(interface) << "Done";
        } else if (interface) {
            // The files still hold the old values: re-reading them would silently undo the edits that
            // are already in effect, so they stay for this session.
            interface->alert("Couldn't save the preferences! The changes apply until Zephran is closed.");
        }
    }
    handler->breakConnections();
}

void ZpCore::editShortcuts()
{
    // Fetched before any window is built, since without a manager there would be nothing to edit
    // or save.
    ZpShortcutManager* manager = connection ? connection->shortcutManager : nullptr;
    if (!manager) {
        zpLog(interface) << "Error:" << "No shortcut manager!";
        return;
    }
    QWidget* mainWindow = interface ? interface->getMainWindow() : nullptr;
    ZpDialog dialog(QStringLiteral("Keyboard Shortcuts"), false, false, mainWindow);
    // Has to be set before load, which passes this pointer on to the form loader.
    dialog.interface = interface;
    auto handler = std::make_unique<ZpShortcutsHandler>(connection);

    dialog.addBottomButton(QStringLiteral("Restore Defaults"), QStringLiteral("shortcuts_restoreDefaults"), 2, false);
    dialog.addBottomStretch();
    dialog.addBottomButton(QStringLiteral("Save"), QStringLiteral("shortcuts_save"), 1, true);
    dialog.addBottomButton(QStringLiteral("Cancel"), QStringLiteral("shortcuts_cancel"), 0, true);
    dialog.load(QStringLiteral("ui/shortcuts.ui"));
    handler->handleWidget(&dialog);
    handler->init();
    dialog.setStyleSheet(QStringLiteral("QTreeWidget#treeWidget::item{ height: 24px;};"));

    runModal(dialog, interface);
    if (dialog.result() != 0) {
        // No values are handed over here: save works on what the manager already holds.
        if (!manager->save(nullptr) && interface)
            interface->alert("Couldn't save the keyboard shortcuts!");
    } else {
        handler->cancel();
    }
    // The tree goes with the dialog; no shortcut may keep pointing at its rows.
    handler->detachRows();
    handler->breakConnections();
    // Runs after saving and after cancelling alike.
    if (interface)
        interface->updateToolsShortcuts();
}

void ZpCore::turntable()
{
    QWidget* mainWindow = interface ? interface->getMainWindow() : nullptr;
    ZpDialog dialog(QStringLiteral("Create Turntable Animation"), false, false, mainWindow);
    dialog.interface = interface;
    auto handler = std::make_unique<ZpTurntableHandler>(connection);

    dialog.addBottomStretch();
    dialog.addBottomButton(QStringLiteral("Create"), QStringLiteral("turntable_create"), 1, true);
    dialog.addBottomButton(QStringLiteral("Cancel"), QStringLiteral("turntable_cancel"), 0, true);
    dialog.load(QStringLiteral("ui/turntable.ui"));
    // No bottom button has this name, so neither becomes the default and Enter doesn't press
    // Create by accident.
    dialog.setBottomDefaultButton(QStringLiteral("none"));
    handler->handleWidget(&dialog);
    // The values of the last showing in this run come back.
    handler->setValues(turntableValues);

    // Shows the dialog until it is cancelled or the input is complete. For example, Create without
    // a file name gives 1, readyToCreate gives false and the dialog returns; Cancel then gives 0
    // and ends the loop.
    for (;;) {
        runModal(dialog, interface);
        handler->propertiesFromControls();
        // Stored before the result is tested, so the entries of a cancelled dialog come back next
        // time as well.
        turntableValues = handler->values();
        if (dialog.result() != 1)
            break;
        // Something missing (a file name, a usable camera) was said: the dialog comes back as it was.
        if (!handler->readyToCreate())
            continue;
        handler->create();
        break;
    }
    handler->breakConnections();
}

// True means that the address passed the checks and was handed to the desktop, not that a page was
// seen to open. Each refusal has already been told to the user, so callers needn't add a message.
bool ZpCore::openAddress(const char* preference, const QString& what)
{
    // Missing preferences give an empty address and so end in the same alert as an unset one.
    const QString address = preferences ? preferences->getString(preference).trimmed() : QString();
    if (address.isEmpty()) {
        if (interface)
            interface->alert(QStringLiteral("No %1 address is set. Enter one in the preferences.").arg(what),
                             QStringLiteral("Zephran"));
        return false;
    }
    // Only web pages are opened: an address from a preference file must not start a local program.
    const QUrl url = QUrl::fromUserInput(address);
    // A plain host name typed without a scheme is given http by fromUserInput and passes, while a
    // file path gets the file scheme and is refused.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        zpLog(interface) << "Warning:" << "Not a web address:" << address;
        if (interface)
            interface->alert(QStringLiteral("The %1 address is not a web address!").arg(what), QStringLiteral("Zephran"));
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

void ZpCore::showHelp()
{
    openAddress("helpAddress", QStringLiteral("help"));
}

void ZpCore::about()
{
    auto* dialog = new ZpDialog(QStringLiteral("About Zephran"), false, false, nullptr);
    // Replaces the tool window flag that the constructor sets.
    dialog->setWindowFlags(Qt::Dialog);
    // The dialog is deleted by hand at the end; deletion on close would destroy it first and leave
    // that pointer dangling.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->interface = interface;
    dialog->load(QStringLiteral("ui/about.ui"));
    dialog->addBottomStretch();
    dialog->addBottomButton(QStringLiteral("Close"), QStringLiteral("about_close"), 0, true);
    dialog->setBottomDefaultButton(QStringLiteral("about_close"));

    auto* handler = new ZpLambdaInterfaceHandler(QStringLiteral("about_lambdaHandler"), connection, nullptr);
    handler->handleWidget(dialog);
    handler->setString(QStringLiteral("about_version"), versionText());
    handler->setString(QStringLiteral("about_buildNumber"), buildNumberText());
    handler->setString(QStringLiteral("about_buildDate"), buildDateText());
    // The lambda holds the raw dialog pointer, so the handler storing it must not be used after
    // the dialog is deleted. If the address is refused, the dialog stays open.
    handler->addOnButtonFunction(QStringLiteral("about_website"), [this, dialog] {
        if (openAddress("productAddress", QStringLiteral("product page")))
            dialog->done(1);
    });
    dialog->exec();
    handler->breakConnections();
    // Goes before the dialog, whose widgets and pointer it refers to.
    delete handler;
    delete dialog;
}
