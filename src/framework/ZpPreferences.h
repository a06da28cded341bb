// ZpPreferences: a ZpProperties that remembers the file every value was read from, so that the files can
// be written back with the current values. Serves the global preferences (every file of "preferences/"),
// the tools' "data.xml" stores, the preferences dialog's working copy and the dock-visibility file.
//
// File format: one "<property name=.. type=.. .../>" line per value (see ZpProperties::getXmlString),
// top-level elements, no root; an optional XML declaration line.
// Getters log "Error getting <name> property" for a missing name and return the base default.
#pragma once

#include "framework/ZpProperties.h"

#include <QList>
#include <QPair>

class ZpInterface;

class ZpPreferences : public ZpProperties
{
    Q_OBJECT
public:
    ZpPreferences(const QString& path, ZpInterface* interface, bool loadNow, QObject* parent);
    ZpPreferences(ZpInterface* interface, QObject* parent);

    // (property name, file path) for every line read, in reading order; never de-duplicated.
    QList<QPair<QString, QString>> propertyFiles;
    // Receives this store's log lines; may be null (then nothing is logged).
    ZpInterface* interface = nullptr;

    int getInt(const char* name) override;
    float getFloat(const char* name) override;
    bool getBool(const char* name) override;
    QString getString(const char* name) override;
    QColor getColor(const char* name) override;
    QVector3D getVector3D(const char* name) override;

    // Reads one file; true when it held at least one top-level property line. A file that cannot be
    // read or parsed leaves the store unchanged.
    bool load(const QString& path);
    // Rewrites every file the values came from, each with its own lines in reading order and the current
    // values. A value read from several files is written into all of them, so that an edited value is
    // what the next load finds last. Files are replaced atomically; false when any file failed.
    bool save();
    // Writes every value into one new file (declaration line first), atomically; false on failure.
    bool save(const QString& path);

    void copyFrom(const ZpPreferences* other);
    void setPropertyFromFile(const QString& name, const QString& path, const QVariant& value);

    bool getPropertyFileName(const QString& name, QString& path) const;
    void getFileNames(QStringList& list) const;
    QStringList getPropertyNamesFromFileName(const QString& path) const;
    bool isPropertyFromFile(const QString& name) const;

    void list(bool withValues);
    void listWithFileNames();
    void listFileNames();

private:
    void logMissing(const char* name);
};
