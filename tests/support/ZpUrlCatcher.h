// Test support: catches the web addresses the program asks the system to open (QDesktopServices), so
// that no browser starts during a test. Installed for its lifetime, for http, https and file addresses.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class ZpUrlCatcher : public QObject
{
    Q_OBJECT
public:
    ZpUrlCatcher();
    ~ZpUrlCatcher() override;

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);
};
