// The coloured tab pictures: one per tab hue, three states stacked (selected, normal, attention),
// plus the calls group's six-state picture. The pictures are drawn here from a hue table.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRect>

class QPainter;

namespace QN {

class TabImage {
 public:
  static constexpr int kHueCount = 7;  // hues 0..6
  static constexpr int kWidth = 13;
  static constexpr int kStateHeight = 23;
  static constexpr int kStateSelected = 0;
  static constexpr int kStateNormal = 1;
  static constexpr int kStateAttention = 2;
  static constexpr int kCallsWidth = 33;
  static constexpr int kCallsStates = 6;
  static constexpr int kSizingMargin = 5;

  // Hues 0-6 give their picture; any other hue gives an empty one, which draws nothing.
  explicit TabImage(int hue = 0);
  // The calls group's picture: states 0-2 call active, on hold, no call (selected tab), 3-5 the
  // same for a tab that is not selected.
  static TabImage Calls();
  // The neutral picture of tabs without a coloured group.
  static TabImage Plain();
  // "TABDEFAULT" ... "TABGREY"; null for a hue outside 0-6.
  static const char* PictureName(int hue);
  // The colour a hue stands for (the account list shows it too); invalid outside 0-6.
  static QColor HueColour(int hue);

  bool IsEmpty() const { return image_.isNull(); }
  const QImage& GetImage() const { return image_; }
  int GetStateCount() const { return states_; }
  // The slice of one state; null when out of range.
  QImage GetState(int state) const;
  // Stretches the state's slice into `target`, keeping 5-pixel corners and edges; false (and
  // nothing drawn) for an empty picture or a state out of range.
  bool DrawState(QPainter& painter, const QRect& target, int state) const;

 private:
  TabImage(QImage image, int states) : image_(std::move(image)), states_(states) {}
  QImage image_;
  int states_ = 0;
};

// Nine-slice drawing: the corners of `source` of the given margins are kept, its edges are
// stretched along one axis and its centre along both.
void DrawStretched(QPainter& painter, const QRect& target, const QImage& source,
                   const QMargins& margins);

}  // namespace QN
