// Shows the size of a chosen file with a level text in the level's colour, graded by the file's
// share of a maximum size.
#pragma once

#include <QColor>
#include <QLabel>
#include <cstdint>
#include <string>

namespace Telvar {

class FileSizeLabel : public QLabel {
  Q_OBJECT

 public:
  enum Level { kOk, kSemiLarge, kLarge, kTooLarge, kNoFile };

  // Colours of the five levels, then the three thresholds in percent of the maximum.
  FileSizeLabel(QColor ok, QColor semiLarge, QColor large, QColor tooLarge, QColor noFile,
                uint64_t first, uint64_t second, uint64_t third, QWidget* parent = nullptr);

  virtual bool Create(QWidget* parent, const QRect& rect, int id, uint32_t extraStyle = 0);
  void SetMaxSize(uint64_t bytes) {
    maxSize_ = bytes;
    update();
  }
  void SetOkText(const std::wstring& text) { texts_[kOk] = text; }
  void SetSemiLargeText(const std::wstring& text) { texts_[kSemiLarge] = text; }
  void SetLargeText(const std::wstring& text) { texts_[kLarge] = text; }
  void SetTooLargeText(const std::wstring& text) { texts_[kTooLarge] = text; }
  void SetNoFileText(const std::wstring& text) { texts_[kNoFile] = text; }

  // Takes the file's size (0 for a missing file) and shows it.
  void SetFile(const std::wstring& path);
  bool IsOverLimit() const { return currentSize_ > maxSize_; }

  Level CurrentLevel() const;
  QColor CurrentColour() const { return colours_[CurrentLevel()]; }
  uint64_t currentSize() const { return currentSize_; }
  // Every size up to the maximum has a level: above the third threshold it is still large.
  static Level LevelFor(uint64_t size, uint64_t maximum, uint64_t first, uint64_t second,
                        uint64_t third);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colours_[5];
  uint64_t thresholds_[3];
  uint64_t maxSize_ = 0;
  uint64_t currentSize_ = 0;
  std::wstring texts_[5];
};

}  // namespace Telvar
