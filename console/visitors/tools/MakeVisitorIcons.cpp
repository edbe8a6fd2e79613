// Builds the visitor grid's icon strip and the browser and search-engine pictures of the visitor
// information, at build time:
//   make_visitor_icons <flag folder> <icon folder> <resources folder>
// The flags are the public-domain 16 x 11 country flags (Debian famfamfam-flag-png), one file per
// key of the flag table, centred in their cells; the state and marker icons come from the silk
// set (Debian famfamfam-silk); browsers and search engines are neutral letter badges drawn here.
// Writes <resources>/images/visitors16.png and <resources>/html/images/<picture>.png; fails
// (exit code 1) when a picture is missing, so a strip with holes is never built.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <string_view>

#include "console/connection/VisitorCodes.h"
#include "console/visitors/VisitorIcons.h"

namespace {

QString ToQString(std::wstring_view text) {
  return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool Fail(const QString& what) {
  std::fprintf(stderr, "make_visitor_icons: %s\n", qPrintable(what));
  return false;
}

// A rounded square of the code's own hue with one white letter; "?" on grey for no code.
QImage Badge(int size, QChar letter, int code) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = code > 0 ? QColor::fromHsv((code * 47) % 360, 170, 185) : QColor(140, 140, 140);
  painter.setPen(fill.darker(130));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 5.0, size / 5.0);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(size * 11 / 16);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(letter));
  return image;
}

QChar LetterOf(std::wstring_view text) {
  for (wchar_t c : text)
    if (QChar(static_cast<char16_t>(c)).isLetter()) return QChar(static_cast<char16_t>(c)).toUpper();
  return QLatin1Char('?');
}

// A target: red and white rings, for visitors who came through a campaign.
QImage Target() {
  QImage image(QN::kIconSize, QN::kIconSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(8, 8);
  const QColor red(204, 32, 32);
  painter.setPen(red.darker(140));
  painter.setBrush(red);
  painter.drawEllipse(centre, 7, 7);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, 4.8, 4.8);
  painter.setBrush(red);
  painter.drawEllipse(centre, 2.6, 2.6);
  return image;
}

QImage Greyed(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(line[x]) / 2 + 80;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
    }
  }
  return image;
}

bool Load(const QString& path, QImage& image) {
  if (!image.load(path)) return Fail(QStringLiteral("missing picture ") + path);
  return true;
}

bool Build(const QString& flags, const QString& icons, const QString& resources) {
  QImage strip(QN::kIconCount * QN::kIconSize, QN::kIconSize, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  const auto place = [&](int index, const QImage& image) {
    const int x = index * QN::kIconSize + (QN::kIconSize - image.width()) / 2;
    const int y = (QN::kIconSize - image.height()) / 2;
    painter.drawImage(x, y, image);
  };

  // States 1-7, then the markers 8-14.
  const char* const silk[] = {"world", "error", "comment", "lightning", "stop", "tick",
                              nullptr, "cog", "arrow_refresh", "note", "clock", nullptr,
                              "asterisk_orange", "application_cascade"};
  QImage comment;
  for (int i = 0; i < 14; ++i) {
    if (!silk[i]) continue;
    QImage image;
    if (!Load(icons + QLatin1Char('/') + QLatin1String(silk[i]) + QStringLiteral(".png"), image))
      return false;
    if (i == 2) comment = image;
    place(i + 1, image);
  }
  place(7, Greyed(comment));  // chat ended
  place(QN::kIconCampaign, Target());

  const QString html = resources + QStringLiteral("/html/images");
  if (!QDir().mkpath(html)) return Fail(QStringLiteral("cannot make ") + html);
  const auto save = [&](const QImage& image, std::wstring_view file) {
    const QString path = html + QLatin1Char('/') + ToQString(file);
    return image.save(path, "PNG") || Fail(QStringLiteral("cannot write ") + path);
  };
  for (const QN::BrowserCodeEntry& entry : QN::kBrowserCodes) {
    const QImage badge = Badge(QN::kIconSize, LetterOf(entry.file), entry.code);
    place(entry.code, badge);
    if (!save(badge, entry.file)) return false;
  }
  if (!save(Badge(QN::kIconSize, QLatin1Char('?'), 0), QN::kUnknownBrowserFile)) return false;
  for (const QN::SearchEngineCodeEntry& entry : QN::kSearchEngineCodes) {
    const QImage badge = Badge(QN::kIconSize, LetterOf(entry.name), entry.code);
    place(entry.code, badge);
    if (entry.file != QN::kUnknownSearchEngineFile && !save(badge, entry.file)) return false;
  }
  if (!save(Badge(QN::kIconSize, QLatin1Char('?'), 0), QN::kUnknownSearchEngineFile)) return false;

  int index = QN::kIconFlagFirst;
  for (std::wstring_view key : QN::kCountryFlagKeys) {
    QImage flag;
    if (!Load(flags + QLatin1Char('/') + ToQString(key) + QStringLiteral(".png"), flag))
      return false;
    if (flag.width() > QN::kIconSize || flag.height() > QN::kIconSize)
      return Fail(QStringLiteral("flag larger than a cell: ") + ToQString(key));
    place(index++, flag);
  }
  if (index != QN::kIconCount) return Fail(QStringLiteral("the strip is not full"));
  painter.end();

  const QString images = resources + QStringLiteral("/images");
  if (!QDir().mkpath(images)) return Fail(QStringLiteral("cannot make ") + images);
  const QString path = images + QStringLiteral("/visitors16.png");
  if (!strip.save(path, "PNG")) return Fail(QStringLiteral("cannot write ") + path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_visitor_icons <flag folder> <icon folder> <resources>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return Build(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
               QString::fromLocal8Bit(argv[3]))
             ? 0
             : 1;
}
