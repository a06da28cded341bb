// The preferences dialog's handler: the working copy, restoring defaults and saving.
#include "framework/ZpPreferencesHandler.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"

// Dialog edits travel from the handler's own properties into localPreferences, a copy of the
// global preferences taken at construction. onProperty moves one edited value at a time, while
// restoreDefaults loads the default files into the same copy and then refreshes the controls from
// it. The global store is touched only in transferAndSaveToGlobalPreferences, which copies the
// values back and has the files rewritten.
ZpPreferencesHandler::ZpPreferencesHandler(ZpConnection* c) : ZpInterfaceHandler(QStringLiteral("Preferences"), c, nullptr)
{
    localPreferences = new ZpPreferences(interface, this);
    localPreferences->copyFrom(preferences);
}

ZpPreferencesHandler::~ZpPreferencesHandler() = default;

void ZpPreferencesHandler::onProperty(const QString& n)
{
    if (!localPreferences->hasProperty(n))
        return;
    // Stored without an announcement: nothing outside the dialog hears of the edit before Save.
    localPreferences->setProperty(n.toUtf8().constData(), properties->getProperty(n));
}

void ZpPreferencesHandler::onButton(const QString& n)
{
    if (n == QLatin1String("preferences_restoreDefaults"))
        restoreDefaults();
}

void ZpPreferencesHandler::restoreDefaults()
{
    zpLog(interface) << "Restore default preferences...";
    if (interface)
        interface->loadPreferences(QStringLiteral("defaults/preferences/"), localPreferences);
    propertiesToControls(localPreferences);
    zpLog(interface) << "Done";
}

bool ZpPreferencesHandler::transferAndSaveToGlobalPreferences()
{
    if (!preferences)
        return false;
    const QStringList names = localPreferences->getNames();
    zpLog(interface) << "Local preferences" << names.size();
    // Names unknown to the global store are skipped, so this loop changes existing preferences but
    // creates none.
    for (const QString& n : names)
        if (preferences->hasProperty(n))
            preferences->setPropertyValue(n, localPreferences->getProperty(n));
    return preferences->save();
}
