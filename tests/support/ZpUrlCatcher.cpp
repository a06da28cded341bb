// Test support: catching opened web addresses (see ZpUrlCatcher.h).
#include "support/ZpUrlCatcher.h"

#include <QDesktopServices>

static const char* const kSchemes[] = {"http", "https", "file"};

ZpUrlCatcher::ZpUrlCatcher()
{
    // The handler is called by name through the meta-object, so open must stay an invokable slot.
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

ZpUrlCatcher::~ZpUrlCatcher()
{
    // The registrations are process-wide and point at this object, so they must not outlive it.
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void ZpUrlCatcher::open(const QUrl& url)
{
    opened << url;
}
