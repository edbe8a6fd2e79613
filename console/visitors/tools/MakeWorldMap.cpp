// Builds the world map's pictures at build time:
//   make_world_map <earth picture> <icon folder> <resources folder>
// The earth picture is NASA's 2048 x 1024 equirectangular Blue Marble image as Debian's
// xplanet-images ships it; it is reprojected here to the map's own projection (see
// MapProjection) as "worldmap[1].jpg", and two further styles are derived from it: a light atlas
// ("worldmap[2].jpg") and a dark one ("worldmap[3].jpg"), all of the same size. The markers and
// the background tile are drawn here; the arrows, the warning sign and the zoom buttons come from
// the silk icons (Debian famfamfam-silk). Everything goes to <resources>/images; the exit code is
// 1 when a source is missing or a file cannot be written.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/visitors/MapGeometry.h"

namespace {

constexpr int kMapWidth = 2048;
constexpr int kMapHeight = 1198;  // width / height = 2 pi / (7.351326801 / 2)
constexpr int kMarkerSize = 14;

bool Fail(const QString& what) {
  std::fprintf(stderr, "make_world_map: %s\n", qPrintable(what));
  return false;
}

// Linear blend of two pixels.
QRgb Mix(QRgb a, QRgb b, double t) {
  auto channel = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
  return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
              channel(qBlue(a), qBlue(b)));
}

// Every row of the map takes its latitude's row of the equirectangular source (interpolated
// between the two nearest rows); columns map one to one once the widths agree.
QImage Reproject(const QImage& earth) {
  const QImage source = earth.convertToFormat(QImage::Format_RGB32)
                            .scaled(kMapWidth, earth.height(), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
  QImage map(kMapWidth, kMapHeight, QImage::Format_RGB32);
  for (int y = 0; y < kMapHeight; ++y) {
    const double latitude = QN::MapProjection::LatitudeAt((y + 0.5) / kMapHeight);
    const double row = std::clamp((90.0 - latitude) / 180.0 * source.height() - 0.5, 0.0,
                                  source.height() - 1.0);
    const int above = int(row);
    const int below = std::min(above + 1, source.height() - 1);
    const double t = row - above;
    const auto* a = reinterpret_cast<const QRgb*>(source.constScanLine(above));
    const auto* b = reinterpret_cast<const QRgb*>(source.constScanLine(below));
    auto* out = reinterpret_cast<QRgb*>(map.scanLine(y));
    for (int x = 0; x < kMapWidth; ++x) out[x] = Mix(a[x], b[x], t);
  }
  return map;
}

// Water in the satellite picture: blue clearly above red and green, and not bright (ice).
double Wetness(QRgb pixel) {
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  const double blueness = (b - std::max(r, g)) / 40.0;
  return std::clamp(blueness, 0.0, 1.0);
}

// A light atlas: pale blue seas, land in warm paper tones following the relief's brightness.
QImage Atlas(const QImage& satellite, QRgb sea, QRgb landDark, QRgb landLight) {
  QImage map(satellite.size(), QImage::Format_RGB32);
  for (int y = 0; y < map.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(satellite.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(map.scanLine(y));
    for (int x = 0; x < map.width(); ++x) {
      const double light = std::min(1.0, qGray(in[x]) / 160.0);
      const QRgb land = Mix(landDark, landLight, light);
      out[x] = Mix(land, sea, Wetness(in[x]));
    }
  }
  return map;
}

QImage Dot(QColor fill) {
  QImage image(kMarkerSize, kMarkerSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1.5, 1.5, kMarkerSize - 3.0, kMarkerSize - 3.0);
  painter.setPen(QPen(QColor(255, 255, 255, 230), 1.6));
  painter.setBrush(fill);
  painter.drawEllipse(box);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 110));
  painter.drawEllipse(QRectF(4, 3.5, 4, 3));
  return image;
}

// The selection: a ring around the marker.
QImage Ring() {
  QImage image(kMarkerSize, kMarkerSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(20, 20, 20), 3.0));
  painter.drawEllipse(QRectF(1.5, 1.5, kMarkerSize - 3.0, kMarkerSize - 3.0));
  painter.setPen(QPen(QColor(255, 230, 0), 1.6));
  painter.drawEllipse(QRectF(1.5, 1.5, kMarkerSize - 3.0, kMarkerSize - 3.0));
  return image;
}

// The tile behind the picture where the window is wider or higher than the map.
QImage Tile() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(38, 52, 68));
  QPainter painter(&image);
  painter.setPen(QColor(48, 64, 82));
  painter.drawLine(0, 15, 15, 0);
  return image;
}

bool Run(const QString& earthFile, const QString& icons, const QString& resources) {
  QImage earth;
  if (!earth.load(earthFile)) return Fail(QStringLiteral("cannot read ") + earthFile);
  const QString folder = resources + QStringLiteral("/images");
  if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot make ") + folder);
  auto save = [&](const QImage& image, const char* name, const char* format, int quality = -1) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    return image.save(path, format, quality) || Fail(QStringLiteral("cannot write ") + path);
  };

  const QImage satellite = Reproject(earth);
  if (!save(satellite, "worldmap[1].jpg", "JPG", 90)) return false;
  if (!save(Atlas(satellite, qRgb(196, 220, 240), qRgb(196, 178, 140), qRgb(246, 238, 214)),
            "worldmap[2].jpg", "JPG", 90))
    return false;
  if (!save(Atlas(satellite, qRgb(22, 30, 44), qRgb(58, 70, 62), qRgb(112, 124, 108)),
            "worldmap[3].jpg", "JPG", 90))
    return false;

  if (!save(Tile(), "geoip_bg.png", "PNG")) return false;
  if (!save(Ring(), "geoip_vis_sel.png", "PNG")) return false;
  if (!save(Dot(QColor(46, 160, 67)), "geoip_vis_norm.png", "PNG")) return false;
  if (!save(Dot(QColor(235, 80, 30)), "geoip_vis_pend.png", "PNG")) return false;
  if (!save(Dot(QColor(36, 110, 220)), "geoip_vis_chat.png", "PNG")) return false;
  if (!save(Dot(QColor(140, 140, 150)), "geoip_vis_spid.png", "PNG")) return false;

  struct Copy {
    const char* silk;
    const char* file;
  };
  for (const Copy& copy : {Copy{"arrow_up", "geoip_arrow_up.png"},
                           Copy{"arrow_down", "geoip_arrow_down.png"},
                           Copy{"arrow_left", "geoip_arrow_left.png"},
                           Copy{"arrow_right", "geoip_arrow_right.png"},
                           Copy{"zoom_in", "geoip-zoomin16.png"},
                           Copy{"zoom_out", "geoip-zoomout16.png"},
                           Copy{"world", "geoip-wholemap16.png"},
                           Copy{"error", "geoip-warning16.png"}}) {
    const QString path = icons + QLatin1Char('/') + QLatin1String(copy.silk) +
                         QStringLiteral(".png");
    QImage image;
    if (!image.load(path)) return Fail(QStringLiteral("cannot read ") + path);
    if (!save(image, copy.file, "PNG")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_world_map <earth picture> <icon folder> <resources>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
             QString::fromLocal8Bit(argv[3]))
             ? 0
             : 1;
}
