// Pictures read from the program's own files with the format named from the suffix. Left to guess, the
// toolkit's reader asks every image-format plug-in in turn whether it knows the file, which loads all of
// them (gif, ico, jpeg, svg, ...) into the process on the first picture read: near half a megabyte that
// stays for the session although every picture read at start-up is a PNG the toolkit decodes itself.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

// The picture in the file; null when it can't be read. A file with a suffix the toolkit decodes without a
// plug-in (png, bmp, ppm, pgm, pbm, xbm, xpm) is read as that format; any other file, or one whose content
// is not what its suffix says, is read as the toolkit reads it, guessing its format. A missing file is not
// guessed at.
QImage zpReadImage(const QString& path);
// The picture's size from the file's header, read the same way; invalid when it can't be read.
QSize zpImageFileSize(const QString& path);
// The same picture as a pixmap, and as an icon holding it (a null icon when the file can't be read).
QPixmap zpReadPixmap(const QString& path);
QIcon zpFileIcon(const QString& path);
