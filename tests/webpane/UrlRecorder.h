// Receives the URLs the desktop would have opened.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace WebpaneTest {

class UrlRecorder : public QObject {
  Q_OBJECT

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }

 public:
  QStringList opened;
};

}  // namespace WebpaneTest
