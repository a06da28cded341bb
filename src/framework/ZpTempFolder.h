// The program's temporary folder for parse caches and scratch files: a private folder of this user
// (mode 0700, owned by the user, never reached through a symbolic link) under the system's temporary
// path, "<tmp>/zephran-<uid>/". Everything that keeps scratch files asks zpTempFolder() for it.
#pragma once

#include <QString>

// The folder with a trailing slash. Before zpPrepareTempFolder has run, the folder it will try first.
QString zpTempFolder();

// Makes sure the folder exists and is private. When the usual folder cannot be trusted (a link, another
// owner, not a folder) a fresh private folder is made instead and `note` says why. `created` tells
// whether a folder was created. False only when no private folder could be made.
bool zpPrepareTempFolder(bool& created, QString& note);

// The same for another private folder "<tmp>/<stem>-<uid>/" (such as the update folder): `folder` gets
// its path with a trailing slash.
bool zpPreparePrivateFolder(const QString& stem, QString& folder, bool& created, QString& note);
