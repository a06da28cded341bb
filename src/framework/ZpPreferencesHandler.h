// ZpPreferencesHandler: the handler of the preferences dialog. Its tabs are the forms of "ui/preferences";
// a control edits the preference whose key is the control's object name. Edits go into a working copy of
// the global preferences; "Restore Defaults" loads the default files into the copy; only Save moves the
// copy into the global preferences (announcing each value) and rewrites the preference files.
#pragma once

#include "framework/ZpInterfaceHandler.h"

class ZpPreferences;

class ZpPreferencesHandler : public ZpInterfaceHandler
{
    Q_OBJECT
public:
    explicit ZpPreferencesHandler(ZpConnection* connection);
    ~ZpPreferencesHandler() override;

    // The working copy; a child of the handler.
    ZpPreferences* localPreferences = nullptr;

    void onButton(const QString& name) override;
    void onProperty(const QString& name) override;

    void restoreDefaults();
    // Moves every value the global preferences know into them and saves their files; false when a file
    // could not be written.
    bool transferAndSaveToGlobalPreferences();
};
