/*
 * Shows source code in a QScintilla editor, coloured by a lexer picked from a file extension and
 * fitted to the widget's palette and font. SetExtension replaces the owned lexer, and ApplyLook
 * sets colours and fonts; it runs from the constructor, from SetExtension and on palette or font
 * changes. The editor holds only a raw pointer to the lexer, so the lexer is detached before it is
 * replaced, restyled or destroyed. The context menu is put together from actions that the caller
 * supplies and keeps.
 */
#include "console/chat/SyntaxEditCtrl.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexersql.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace QN {

namespace {

// Visual Basic through Scintilla's own "vb" lexer, which QScintilla builds in but has no class
// for: the keywords and the colours of its styles.
class VisualBasicLexer : public QsciLexer {
 public:
  // The values are the style numbers Scintilla's lexer gives to the text, so they cannot be
  // renumbered. Numbers left out, such as 11 to 16, have an empty description.
  enum Style {
    kDefault = 0, kComment = 1, kNumber = 2, kKeyword = 3, kString = 4, kPreprocessor = 5,
    kOperator = 6, kIdentifier = 7, kDate = 8, kStringEol = 9, kKeyword2 = 10, kHexNumber = 17,
  };

  const char* language() const override { return "Visual Basic"; }
  const char* lexer() const override { return "vb"; }
  bool caseSensitive() const override { return false; }
  const char* keywords(int set) const override {
    // Keyword sets count from 1 and only the first is filled. Each literal below except the last
    // ends in a space, because the compiler joins them and two words would otherwise fuse, as in
    // "catchcbool".
    if (set != 1) return nullptr;
    // Lower case: the lexer folds the text before it compares.
    return "addhandler addressof alias and andalso as boolean byref byte byval call case catch "
           "cbool cbyte cchar cdate cdbl cdec char cint class clng cobj const continue csbyte "
           "cshort csng cstr ctype cuint culng cushort date decimal declare default delegate dim "
           "directcast do double each else elseif end endif enum erase error event exit false "
           "finally for friend function get gettype global gosub goto handles if implements "
           "imports in inherits integer interface is isnot let lib like long loop me mod module "
           "mustinherit mustoverride mybase myclass namespace narrowing new next not nothing "
           "notinheritable notoverridable object of on operator option optional or orelse "
           "overloads overridable overrides paramarray partial private property protected public "
           "raiseevent readonly redim rem removehandler resume return sbyte select set shadows "
           "shared short single static step stop string structure sub synclock then throw to "
           "true try trycast typeof uinteger ulong ushort using variant wend when while widening "
           "with withevents writeonly xor";
  }
  // An empty description marks a style number as unused: ApplyLook skips it, so a new style needs
  // an entry here to be coloured.
  QString description(int style) const override {
    switch (style) {
      case kDefault: return QStringLiteral("Default");
      case kComment: return QStringLiteral("Comment");
      case kNumber: return QStringLiteral("Number");
      case kKeyword: return QStringLiteral("Keyword");
      case kString: return QStringLiteral("String");
      case kPreprocessor: return QStringLiteral("Preprocessor");
      case kOperator: return QStringLiteral("Operator");
      case kIdentifier: return QStringLiteral("Identifier");
      case kDate: return QStringLiteral("Date");
      case kStringEol: return QStringLiteral("Unclosed string");
      case kKeyword2: return QStringLiteral("Secondary keyword");
      case kHexNumber: return QStringLiteral("Hexadecimal number");
      default: return {};
    }
  }
  // Black stands for "no colour of its own" here: ApplyLook replaces it with the palette's text
  // colour.
  QColor defaultColor(int style) const override {
    switch (style) {
      case kComment: return QColor(0x00, 0x80, 0x00);
      case kNumber: case kHexNumber: case kDate: return QColor(0x80, 0x00, 0x80);
      case kKeyword: case kKeyword2: return QColor(0x00, 0x00, 0xc0);
      case kString: case kStringEol: return QColor(0xa3, 0x15, 0x15);
      case kPreprocessor: return QColor(0x80, 0x80, 0x00);
      default: return QColor(0x00, 0x00, 0x00);
    }
  }
  // ApplyLook takes only bold and italic from this font; family and size come from the fixed font.
  QFont defaultFont(int style) const override {
    QFont font = QsciLexer::defaultFont(style);
    if (style == kKeyword) font.setBold(true);
    return font;
  }
};

// A colour readable on a dark background: dark colours keep their hue with the lightness
// mirrored.
QColor ForDarkPaper(const QColor& colour) {
  // Lightness 0 to 127 maps to 255 to 128. The comment green (0, 128, 0) has lightness 64 and
  // comes out as the same hue at 191. A grey has hue -1, which fromHsl accepts.
  if (colour.lightness() >= 128) return colour;
  return QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), 255 - colour.lightness());
}

}  // namespace

// The match is exact, with the dot and in lower case: ".JS" and "js" both give null.
std::unique_ptr<QsciLexer> CreateLexerForExtension(std::wstring_view extension) {
  if (extension == L".js") return std::make_unique<QsciLexerJavaScript>();
  if (extension == L".cpp") return std::make_unique<QsciLexerCPP>();
  if (extension == L".html") return std::make_unique<QsciLexerHTML>();
  if (extension == L".pas") return std::make_unique<QsciLexerPascal>();
  if (extension == L".py") return std::make_unique<QsciLexerPython>();
  if (extension == L".sql") return std::make_unique<QsciLexerSQL>();
  if (extension == L".vb") return std::make_unique<VisualBasicLexer>();
  return nullptr;
}

SyntaxEditCtrl::SyntaxEditCtrl(QWidget* parent) : QsciScintilla(parent) {
  setUtf8(true);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // No selection margin, no line numbers, no folding: the code fills the editor.
  for (int margin = 0; margin < 5; ++margin) setMarginWidth(margin, 0);
  SendScintilla(SCI_SETMARGINLEFT, 0, 4L);
  setWrapMode(QsciScintilla::WrapNone);
  setTabWidth(4);
  // Sets the line end for newly typed lines; text already loaded is not converted.
  setEolMode(QsciScintilla::EolUnix);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // There is no lexer yet, so this takes the plain-text branch.
  ApplyLook();
}

// lexer_ is destroyed after this body but before the QsciScintilla base, which must not be left
// pointing at it.
SyntaxEditCtrl::~SyntaxEditCtrl() {
  // The editor lets go of the lexer before the lexer goes.
  setLexer(nullptr);
}

void SyntaxEditCtrl::SetExtension(std::wstring_view extension) {
  std::unique_ptr<QsciLexer> lexer = CreateLexerForExtension(extension);
  // The assignment below destroys the old lexer, so the editor has to drop its pointer first.
  // ApplyLook then attaches the new one, or styles plain text when there is none.
  setLexer(nullptr);
  lexer_ = std::move(lexer);
  ApplyLook();
  recolor();
}

QString SyntaxEditCtrl::LexerName() const {
  if (!lexer_) return QStringLiteral("none");
  return QString::fromLatin1(lexer_->language());
}

void SyntaxEditCtrl::ApplyLook() {
  const QPalette& colours = palette();
  const QColor paper = colours.color(QPalette::Base);
  const QColor ink = colours.color(QPalette::Text);
  const bool dark = paper.lightness() < 128;
  QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // pointSizeF is -1 for a font sized in pixels; the system fixed font then keeps its own size.
  code.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() : code.pointSizeF());
  if (lexer_) {
    // The lexer's own colours on the window's paper; its fonts in the fixed font.
    setLexer(nullptr);
    // While detached, the lexer's change signals do not reach the editor, so the whole look
    // arrives at once with the setLexer call below.
    lexer_->setDefaultPaper(paper);
    lexer_->setDefaultColor(ink);
    lexer_->setDefaultFont(code);
    for (int style = 0; style < 128; ++style) {
      if (lexer_->description(style).isEmpty()) continue;
      QColor colour = lexer_->defaultColor(style);
      // On a dark palette the text colour is normally light already, and ForDarkPaper then returns
      // it unchanged.
      if (colour == QColor(Qt::black)) colour = ink;
      lexer_->setColor(dark ? ForDarkPaper(colour) : colour, style);
      lexer_->setPaper(paper, style);
      // Starting from the fixed font drops any family or size the lexer prefers, so that columns
      // line up across styles.
      QFont styled = code;
      styled.setBold(lexer_->defaultFont(style).bold());
      styled.setItalic(lexer_->defaultFont(style).italic());
      lexer_->setFont(styled, style);
    }
    // Attaching hands the finished styles to the editor; ownership stays with lexer_.
    setLexer(lexer_.get());
  } else {
    setFont(code);
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, code.family().toUtf8().constData());
    setPaper(paper);
    setColor(ink);
  }
  setCaretForegroundColor(ink);
  setSelectionBackgroundColor(colours.color(QPalette::Highlight));
  setSelectionForegroundColor(colours.color(QPalette::HighlightedText));
}

void SyntaxEditCtrl::changeEvent(QEvent* event) {
  QsciScintilla::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
    // Setting the font in ApplyLook can raise another FontChange on this widget; the flag stops
    // that from recursing. It is shared by the editors of one thread.
    static thread_local bool applying = false;
    if (applying) return;
    applying = true;
    ApplyLook();
    applying = false;
  }
}

// The actions are held in QPointers: one that is destroyed later turns null, and CreateContextMenu
// leaves it out.
void SyntaxEditCtrl::SetMenuActions(QAction* cut, QAction* copy, QAction* paste,
                                    QAction* selectAll) {
  cut_ = cut;
  copy_ = copy;
  paste_ = paste;
  selectAll_ = selectAll;
}

bool SyntaxEditCtrl::ClipboardHasText() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // A clipboard may offer text that is empty; that counts as nothing to paste.
  return data && data->hasText() && !data->text().isEmpty();
}

QMenu* SyntaxEditCtrl::CreateContextMenu() {
  // The editor is the parent, so a menu its caller never deletes goes with the editor. The actions
  // are only referenced, not owned by the menu.
  auto* menu = new QMenu(this);
  if (cut_) menu->addAction(cut_);
  if (copy_) menu->addAction(copy_);
  if (paste_) menu->addAction(paste_);
  menu->addSeparator();
  if (selectAll_) menu->addAction(selectAll_);
  return menu;
}

void SyntaxEditCtrl::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  // popup returns at once, so the menu cannot be deleted here and has to delete itself when it
  // closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void SyntaxEditCtrl::mousePressEvent(QMouseEvent* event) {
  // The right button only opens the menu: the caret and the selection stay where they are.
  if (event->button() == Qt::RightButton) {
    // The base handler is skipped for this button, so the focus has to be taken here.
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QsciScintilla::mousePressEvent(event);
}

}  // namespace QN
