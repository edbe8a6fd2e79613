// The visitor grid's icon strip: 285 pictures of 16 x 16 side by side, cut by index, and the
// table from a visitor's country code to its flag's place in the strip.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QN {

// Places in the strip.
inline constexpr int kIconNone = 0;        // fully transparent
inline constexpr int kIconStateFirst = 1;  // visitor states 1-7
inline constexpr int kIconAsking = 2;      // a chat is asked for (the lit phase of blinking)
inline constexpr int kIconSpider = 8;
inline constexpr int kIconRepeatVisitor = 9;
inline constexpr int kIconNotes = 10;
inline constexpr int kIconHistory = 11;
inline constexpr int kIconCampaign = 12;
inline constexpr int kIconVariables = 13;
inline constexpr int kIconMultiplePages = 14;
inline constexpr int kIconBrowserFirst = 15;       // browser codes 15-20
inline constexpr int kIconSearchEngineFirst = 21;  // search-engine codes 21-37
inline constexpr int kIconFlagFirst = 38;          // flags 38-284
inline constexpr int kIconCount = 285;
inline constexpr int kIconSize = 16;

// The country keys of the flags, in the order of their pictures in the strip: two-letter codes
// in lower case, and six regions.
inline constexpr std::array<std::wstring_view, 247> kCountryFlagKeys = {
    L"ad", L"ae", L"af", L"ag", L"ai", L"al", L"am", L"an", L"ao", L"ar", L"as", L"at", L"au",
    L"aw", L"ax", L"az", L"ba", L"bb", L"bd", L"be", L"bf", L"bg", L"bh", L"bi", L"bj", L"bm",
    L"bn", L"bo", L"br", L"bs", L"bt", L"bv", L"bw", L"by", L"bz", L"ca", L"catalonia", L"cc",
    L"cd", L"cf", L"cg", L"ch", L"ci", L"ck", L"cl", L"cm", L"cn", L"co", L"cr", L"cs", L"cu",
    L"cv", L"cx", L"cy", L"cz", L"de", L"dj", L"dk", L"dm", L"do", L"dz", L"ec", L"ee", L"eg",
    L"eh", L"england", L"er", L"es", L"et", L"europeanunion", L"fam", L"fi", L"fj", L"fk", L"fm",
    L"fo", L"fr", L"ga", L"gb", L"gd", L"ge", L"gf", L"gh", L"gi", L"gl", L"gm", L"gn", L"gp",
    L"gq", L"gr", L"gs", L"gt", L"gu", L"gw", L"gy", L"hk", L"hm", L"hn", L"hr", L"ht", L"hu",
    L"id", L"ie", L"il", L"in", L"io", L"iq", L"ir", L"is", L"it", L"jm", L"jo", L"jp", L"ke",
    L"kg", L"kh", L"ki", L"km", L"kn", L"kp", L"kr", L"kw", L"ky", L"kz", L"la", L"lb", L"lc",
    L"li", L"lk", L"lr", L"ls", L"lt", L"lu", L"lv", L"ly", L"ma", L"mc", L"md", L"me", L"mg",
    L"mh", L"mk", L"ml", L"mm", L"mn", L"mo", L"mp", L"mq", L"mr", L"ms", L"mt", L"mu", L"mv",
    L"mw", L"mx", L"my", L"mz", L"na", L"nc", L"ne", L"nf", L"ng", L"ni", L"nl", L"no", L"np",
    L"nr", L"nu", L"nz", L"om", L"pa", L"pe", L"pf", L"pg", L"ph", L"pk", L"pl", L"pm", L"pn",
    L"pr", L"ps", L"pt", L"pw", L"py", L"qa", L"re", L"ro", L"rs", L"ru", L"rw", L"sa", L"sb",
    L"sc", L"scotland", L"sd", L"se", L"sg", L"sh", L"si", L"sj", L"sk", L"sl", L"sm", L"sn",
    L"so", L"sr", L"st", L"sv", L"sy", L"sz", L"tc", L"td", L"tf", L"tg", L"th", L"tj", L"tk",
    L"tl", L"tm", L"tn", L"to", L"tr", L"tt", L"tv", L"tw", L"tz", L"ua", L"ug", L"um", L"us",
    L"uy", L"uz", L"va", L"vc", L"ve", L"vg", L"vi", L"vn", L"vu", L"wales", L"wf", L"ws",
    L"ye", L"yt", L"za", L"zm", L"zw"};

// Country code -> place of its flag in the strip; keys compare exactly as stored.
using CountryFlagMap = std::map<std::wstring, int, std::less<>>;

// Fills `map` with every key, "ad" at 38 and so on in key order.
void BuildCountryFlagMap(CountryFlagMap& map);
// The flag of that exact key; kIconNone for a key the map lacks ("GB", "").
int FindCountryFlag(const CountryFlagMap& map, std::wstring_view country);

// The strip cut into its pictures, loaded once per program from the resources folder. A strip
// that is missing or of the wrong size gives empty pictures (and a log line), never a crash.
class VisitorIconStrip {
 public:
  static const VisitorIconStrip& Get();
  explicit VisitorIconStrip(const QPixmap& strip);

  bool IsLoaded() const { return loaded_; }
  // The picture at `index`; an empty icon outside 1..284.
  const QIcon& Icon(int index) const;
  const QPixmap& Pixmap(int index) const;

 private:
  bool loaded_ = false;
  std::vector<QPixmap> pixmaps_;
  std::vector<QIcon> icons_;
  QIcon none_;
  QPixmap nonePixmap_;
};

}  // namespace QN
