#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

// Catches the URLs the program asks the desktop to open, for one scheme, while it lives.
class url_catcher : public QObject {
    Q_OBJECT

public:
    explicit url_catcher(const QString& scheme) : scheme(scheme) {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~url_catcher() override { QDesktopServices::unsetUrlHandler(scheme); }

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }

private:
    QString scheme;
};
