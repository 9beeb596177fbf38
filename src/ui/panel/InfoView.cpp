#include "ui/panel/InfoView.h"

#include "inspection/Format.h"
#include "inspection/TagText.h"
#include "panel/FileInfoModel.h"
#include "platform/Workspace.h"
#include "support/Localizer.h"
#include "tagging/FileName.h"
#include "tagging/GenreSuggestions.h"
#include "ui/common/Hud.h"
#include "ui/common/IconButton.h"
#include "ui/common/Icons.h"
#include "ui/common/Text.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/EditableTagRow.h"
#include "ui/panel/PlayerBar.h"
#include "ui/panel/SpectrogramView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace auralens::ui {

namespace {

constexpr int valueLines = 3;
constexpr int columnSpacing = 12;
constexpr int rowSpacing = 5;
constexpr size_t spareRows = 40;

QLabel* textLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Hud::setTextColor(label, color);
    return label;
}

QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// What a row gives to the clipboard: its label and its whole value (the one shown may be cut). The
// widgets pass their context menu to the view, which offers the copy actions for them.
const char* copyLabelProperty = "auralensCopyLabel";
const char* copyValueProperty = "auralensCopyValue";

void setCopyable(QWidget* widget, const QString& label, const QString& value) {
    widget->setProperty(copyLabelProperty, label);
    widget->setProperty(copyValueProperty, value);
    widget->setContextMenuPolicy(Qt::NoContextMenu);
    // Tab goes from value to value once the panel has the keyboard; Ctrl+C copies the focused one.
    if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
}

// A label of the row column: secondary text, cut in the middle.
ElidedLabel* rowLabel(QWidget* parent) {
    auto* label = new ElidedLabel(QString(), Qt::ElideMiddle, parent);
    Hud::setTextColor(label, Hud::secondaryText());
    return label;
}

// A widget that is no longer shown goes at once from the layouts and the searches; it is deleted
// on the next turn, as it may be in the middle of handling an event. A field in it must not commit
// when the focus moves on.
void discard(QWidget* widget) {
    if (!widget) return;
    for (TagEditField* field : widget->findChildren<TagEditField*>())
        field->retired = true;
    if (auto* field = qobject_cast<TagEditField*>(widget)) field->retired = true;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}
QString baseNameOf(const QString& path) {
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

// Natural width of a row label in the panel's label font.
int naturalWidth(const QString& label) {
    return QFontMetrics(Hud::font(12)).horizontalAdvance(singleLine(label));
}

// A scroller for a long part: always showing its vertical bar, never a horizontal one.
QScrollArea* scroller(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

QPushButton* linkButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("linkButton"));
    button->setFont(Hud::font(12));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A link button under a section's rows, indented to the values.
struct IndentedLink {
    QHBoxLayout* holder = new QHBoxLayout;
    QPushButton* button;

    IndentedLink(QWidget* parent, std::function<void()> action) : button(linkButton(parent)) {
        holder->addWidget(button);
        holder->addStretch();
        QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    }
    void set(const QString& text, int indent) {
        button->setText(text);
        holder->setContentsMargins(indent, 0, 0, 0);
    }
};

// The lyrics preview: the first three lines that are neither empty nor a time stamp or section mark.
QString lyricsPreview(const QString& text) {
    QStringList kept;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'[')) continue;
        kept.append(line);
        if (kept.size() == 3) break;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

// The label and value rows of one grid. A pass fills them from the top: `begin`, one add… per row
// (a row is made only when the grid has fewer than before), `end` removes the rows left over. A row
// keeps a plain value and an editable one side by side, showing one, as a file's rows turn editable
// once its probe is in.
class InfoView::RowGrid {
public:
    RowGrid(QWidget* owner, GenreSuggestions& genres)
        : owner_(owner), genres_(genres), grid_(new QGridLayout) {
        grid_->setHorizontalSpacing(columnSpacing);
        grid_->setVerticalSpacing(rowSpacing);
        grid_->setColumnStretch(1, 1);
    }
    // Another owner for the rows made from now on (the inner widget of a scroll area).
    RowGrid(QWidget* owner, GenreSuggestions& genres, QGridLayout* grid)
        : owner_(owner), genres_(genres), grid_(grid) {}
    ~RowGrid() { clear(); }

    QGridLayout* layout() const { return grid_; }

    void begin(int labelWidth, int valueWidth) {
        used_ = 0;
        labelWidth_ = labelWidth;
        valueWidth_ = valueWidth;
    }

    void addInfo(const QString& label, const QString& value) {
        Row& row = next(label, 0);
        if (row.editable) row.editable->hide();
        if (!row.value) {
            row.value = selectable(textLabel(Hud::font(12), Hud::primaryText(), owner_));
            row.value->setWordWrap(true);
            grid_->addWidget(row.value, int(used_ - 1), 1, Qt::AlignTop);
        }
        row.value->setFixedWidth(valueWidth_);
        row.value->setText(elideLines(value, Hud::font(12), valueWidth_, valueLines));
        setCopyable(row.value, label, value);
        setCopyable(row.label, label, value);
        row.value->show();
    }

    void addEditable(const QString& label, int labelPadding, FileInfoModel& model, const QString& key,
                     const QString& value, std::optional<QString> display = std::nullopt,
                     const QString& menuTitle = QString(), QList<EditableTagRow::MenuItem> menu = {}) {
        Row& row = next(label, labelPadding);
        if (row.value) row.value->hide();
        if (!row.editable) {
            row.editable = new EditableTagRow(model, genres_, owner_);
            grid_->addWidget(row.editable, int(used_ - 1), 1, Qt::AlignTop);
        }
        const QString copied = display.value_or(value);
        row.editable->setContent(key, label, value, std::move(display), menuTitle, std::move(menu),
                                 valueWidth_);
        setCopyable(row.editable, label, copied);
        setCopyable(row.label, label, copied);
        row.editable->show();
    }

    // Rows left over are hidden and kept for the next file, a few dozen at the most: files in a
    // folder tend to have the same rows, give or take some.
    void end() {
        while (rows_.size() > std::max(used_, spareRows)) {
            const Row& row = rows_.back();
            discard(row.label);
            discard(row.value);
            discard(row.editable);
            rows_.pop_back();
        }
        for (size_t i = used_; i < rows_.size(); ++i) {
            for (QWidget* part : std::initializer_list<QWidget*>{rows_[i].label, rows_[i].value})
                if (part) part->hide();
            // A hidden row keeps no field: its edit is over.
            if (rows_[i].editable && !rows_[i].editable->key().isEmpty()) {
                rows_[i].editable->setContent(QString(), QString(), QString(), std::nullopt, QString(), {},
                                              0);
                rows_[i].editable->hide();
            }
        }
    }

    void clear() {
        used_ = 0;
        while (!rows_.empty()) {
            const Row& row = rows_.back();
            discard(row.label);
            discard(row.value);
            discard(row.editable);
            rows_.pop_back();
        }
    }

private:
    struct Row {
        ElidedLabel* label = nullptr;
        QLabel* value = nullptr;
        EditableTagRow* editable = nullptr;
    };

    Row& next(const QString& label, int labelPadding) {
        if (used_ == rows_.size()) {
            Row row;
            row.label = rowLabel(owner_);
            grid_->addWidget(row.label, int(rows_.size()), 0, Qt::AlignTop | Qt::AlignLeft);
            rows_.push_back(row);
        }
        Row& row = rows_[used_++];
        row.label->show();
        row.label->setFixedWidth(labelWidth_);
        row.label->setContentsMargins(0, labelPadding, 0, 0);
        row.label->setFullText(label);
        return row;
    }

    QWidget* owner_;
    GenreSuggestions& genres_;
    QGridLayout* grid_;
    std::vector<Row> rows_;
    size_t used_ = 0;
    int labelWidth_ = 0;
    int valueWidth_ = 0;
};

// A section: the title in capitals over a grid of labels and values.
struct InfoView::Section {
    QWidget* widget;
    QVBoxLayout* column;
    QLabel* title;
    RowGrid rows;
    int valueWidth = 0;

    Section(QWidget* parent, GenreSuggestions& genres)
        : widget(new QWidget(parent)), column(new QVBoxLayout(widget)),
          title(textLabel(Hud::font(10, QFont::DemiBold), Hud::tertiaryText(), widget)),
          rows(widget, genres) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(title);
        column->addLayout(rows.layout());
    }

    void begin(const QString& text, int labelWidth) {
        title->setText(Localizer::ui().locale().toUpper(text));
        valueWidth = InfoView::width - 2 * InfoView::margin - labelWidth - columnSpacing;
        rows.layout()->setColumnMinimumWidth(0, labelWidth);
        rows.begin(labelWidth, valueWidth);
    }
};

// Everything the view shows, made once and updated in place.
struct InfoView::Parts {
    QVBoxLayout* column = nullptr;

    // The header of an audio file (while one is shown).
    QWidget* header = nullptr;
    QHBoxLayout* coverRow = nullptr;
    QPointer<CoverView> cover;
    std::optional<CoverArt> coverShown;
    QString coverName;
    bool coverCanAdd = false;
    QLabel* title = nullptr;
    ElidedLabel* artist = nullptr;
    ElidedLabel* album = nullptr;

    // The header of a file that is not audio (while one is shown).
    QWidget* notAudioHeader = nullptr;
    QLabel* fileIcon = nullptr;
    QLabel* fileName = nullptr;

    QLabel* error = nullptr;
    std::unique_ptr<Section> audio;

    std::unique_ptr<Section> tags;
    QScrollArea* allTagsArea = nullptr;
    std::unique_ptr<RowGrid> allTags;
    std::unique_ptr<IndentedLink> tagsToggle;

    QWidget* lyrics = nullptr;
    QVBoxLayout* lyricsColumn = nullptr;
    QLabel* lyricsTitle = nullptr;
    QLabel* lyricsPreview = nullptr;
    QScrollArea* lyricsArea = nullptr;
    QLabel* lyricsText = nullptr;
    QHBoxLayout* lyricsAreaHolder = nullptr;
    std::unique_ptr<IndentedLink> lyricsToggle;

    // Under the audio rows: Write ReplayGain, its undo and its progress or result.
    QWidget* replayGain = nullptr;
    QVBoxLayout* replayGainColumn = nullptr;
    QHBoxLayout* replayGainRow = nullptr;
    QPushButton* replayGainWrite = nullptr;
    QPushButton* replayGainUndo = nullptr;
    ElidedLabel* replayGainStatus = nullptr;

    QWidget* file = nullptr;
    std::unique_ptr<Section> fileSection;
    QWidget* fill = nullptr;
    QHBoxLayout* fillRow = nullptr;
    ElidedLabel* fillText = nullptr;

    ElidedLabel* path = nullptr;
};

InfoView::InfoView(FileInfoModel& model, GenreSuggestions& genres, Workspace* workspace, QWidget* parent)
    : QWidget(parent), model_(&model), genres_(genres), workspace_(workspace),
      parts_(std::make_unique<Parts>()) {
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    playerBar_ = new PlayerBar(model.player(), this);
    playerBar_->hide();
    spectrogramStrip_ = new SpectrogramStrip(model.spectrum(), this);
    spectrogramStrip_->hide();

    content_ = new QWidget(this);
    content_->setFixedWidth(width);
    Parts& p = *parts_;
    p.column = new QVBoxLayout(content_);
    p.column->setContentsMargins(margin, margin, margin, margin);
    p.column->setSpacing(16);
    // The headers come and go at the top; the other parts are in their order from the start.
    p.error = textLabel(Hud::font(12), Hud::secondaryText(), content_);
    p.error->setWordWrap(true);
    p.error->setObjectName(QStringLiteral("errorLabel"));
    p.column->addWidget(p.error);
    p.audio = std::make_unique<Section>(content_, genres_);
    p.column->addWidget(p.audio->widget);
    p.replayGain = new QWidget(p.audio->widget);
    p.replayGainColumn = new QVBoxLayout(p.replayGain);
    p.replayGainColumn->setSpacing(4);
    p.replayGainRow = new QHBoxLayout;
    p.replayGainRow->setSpacing(8);
    p.replayGainColumn->addLayout(p.replayGainRow);
    QPointer<FileInfoModel> guardedModel = model_;
    const auto smallButton = [&](const std::function<void()>& action) {
        auto* button = new QPushButton(p.replayGain);
        button->setObjectName(QStringLiteral("smallButton"));
        button->setFont(Hud::font(12));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, action);
        p.replayGainRow->addWidget(button);
        return button;
    };
    p.replayGainWrite = smallButton([guardedModel] {
        if (guardedModel) guardedModel->writeReplayGain();
    });
    p.replayGainUndo = smallButton([guardedModel] {
        if (guardedModel) guardedModel->undoReplayGain();
    });
    p.replayGainRow->addStretch();
    // Its own line: "Measuring and writing ReplayGain… 3 of 12" does not fit beside the buttons.
    p.replayGainStatus = new ElidedLabel(QString(), Qt::ElideRight, p.replayGain);
    p.replayGainStatus->setFont(Hud::font(12));
    Hud::setTextColor(p.replayGainStatus, Hud::secondaryText());
    p.replayGainColumn->addWidget(p.replayGainStatus);
    p.audio->column->addWidget(p.replayGain);
    p.tags = std::make_unique<Section>(content_, genres_);
    QPointer<FileInfoModel> guarded = model_;
    p.tagsToggle = std::make_unique<IndentedLink>(content_, [guarded] {
        if (guarded) guarded->setShowAllTags(!guarded->showAllTags());
    });
    p.tags->column->addLayout(p.tagsToggle->holder);
    p.column->addWidget(p.tags->widget);

    p.lyrics = new QWidget(content_);
    p.lyricsColumn = new QVBoxLayout(p.lyrics);
    p.lyricsColumn->setContentsMargins(0, 0, 0, 0);
    p.lyricsColumn->setSpacing(6);
    p.lyricsTitle = textLabel(Hud::font(10, QFont::DemiBold), Hud::tertiaryText(), p.lyrics);
    p.lyricsColumn->addWidget(p.lyricsTitle);
    p.lyricsPreview = selectable(textLabel(Hud::font(12), Hud::primaryText(), p.lyrics));
    p.lyricsPreview->setWordWrap(true);
    p.lyricsColumn->addWidget(p.lyricsPreview);
    p.lyricsAreaHolder = new QHBoxLayout;
    p.lyricsColumn->addLayout(p.lyricsAreaHolder);
    p.lyricsToggle = std::make_unique<IndentedLink>(p.lyrics, [guarded] {
        if (guarded) guarded->setLyricsExpanded(!guarded->lyricsExpanded());
    });
    p.lyricsColumn->addLayout(p.lyricsToggle->holder);
    p.column->addWidget(p.lyrics);

    p.file = new QWidget(content_);
    auto* fileColumn = new QVBoxLayout(p.file);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    fileColumn->setSpacing(8);
    p.fileSection = std::make_unique<Section>(p.file, genres_);
    fileColumn->addWidget(p.fileSection->widget);
    p.fill = new QWidget(p.file);
    p.fillRow = new QHBoxLayout(p.fill);
    p.fillRow->setSpacing(8);
    auto* fillButton = new QPushButton(p.fill);
    fillButton->setObjectName(QStringLiteral("smallButton"));
    fillButton->setFont(Hud::font(12));
    fillButton->setFocusPolicy(Qt::NoFocus);
    connect(fillButton, &QPushButton::clicked, this, [guarded] {
        if (guarded) guarded->fillTagsFromFileName();
    });
    p.fillRow->addWidget(fillButton);
    p.fillText = new ElidedLabel(QString(), Qt::ElideRight, p.fill);
    p.fillText->setFont(Hud::font(12));
    Hud::setTextColor(p.fillText, Hud::secondaryText());
    p.fillRow->addWidget(p.fillText, 1);
    fileColumn->addWidget(p.fill);
    p.column->addWidget(p.file);

    // Footer: the full path, cut at the start when it is too long.
    p.path = new ElidedLabel(QString(), Qt::ElideLeft, content_);
    p.path->setFont(Hud::font(11));
    Hud::setTextColor(p.path, Hud::secondaryText());
    p.path->setFixedWidth(width - 2 * margin);
    p.path->setObjectName(QStringLiteral("pathFooter"));
    selectable(p.path);
    p.column->addWidget(p.path);
    p.column->addStretch();
    outer->addWidget(content_);

    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &InfoView::rebuild);
    for (auto signal : {&FileInfoModel::urlChanged, &FileInfoModel::infoChanged, &FileInfoModel::errorChanged,
                        &FileInfoModel::fileSizeChanged, &FileInfoModel::isAudioChanged,
                        &FileInfoModel::lyricsExpandedChanged, &FileInfoModel::showAllTagsChanged,
                        &FileInfoModel::canEditTagsChanged, &FileInfoModel::editingTagChanged,
                        &FileInfoModel::savedTagChanged, &FileInfoModel::savingTagChanged,
                        &FileInfoModel::loudnessChanged, &FileInfoModel::measuringLoudnessChanged,
                        &FileInfoModel::normalizationGainChanged, &FileInfoModel::replayGainWriteChanged})
        connect(&model, signal, this, &InfoView::scheduleRebuild);
    // The Lossless check row.
    connect(&model.spectrum(), &SpectrumModel::changed, this, &InfoView::scheduleRebuild);
    rebuild();
}

InfoView::~InfoView() = default;

void InfoView::scheduleRebuild() {
    if (!rebuildTimer_.isActive()) rebuildTimer_.start();
}

QSize InfoView::sizeHint() const {
    // Wrapped texts know their height only for a width.
    return {width,
            content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height()};
}

QString InfoView::coverFileName() const {
    if (!model_ || !model_->url()) return QStringLiteral("cover");
    QStringList parts;
    if (model_->info()) {
        const AudioInfo& info = *model_->info();
        if (auto artist = info.tag(QStringLiteral("album_artist"))
                              .value_or(info.tag(QStringLiteral("artist")).value_or(QString()));
            !artist.isEmpty())
            parts.append(artist);
        if (auto album = info.tag(QStringLiteral("album")); album && !album->isEmpty()) parts.append(*album);
    }
    if (parts.isEmpty()) return baseNameOf(*model_->url());
    return parts.join(QStringLiteral(" - "));
}

CoverView* InfoView::coverView() const {
    return parts_->header ? parts_->cover.data() : nullptr;
}

EditableTagRow* InfoView::row(const QString& key) const {
    for (EditableTagRow* r : content_->findChildren<EditableTagRow*>())
        if (r->key() == key && r->isVisibleTo(content_)) return r;
    return nullptr;
}

QPushButton* InfoView::button(const QString& text) const {
    for (QPushButton* b : content_->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(content_)) return b;
    return nullptr;
}

int InfoView::measureLabelWidth() const {
    int widest = 0;
    const FileInfoModel& m = *model_;
    if (m.isAudio() && m.info()) {
        for (const InfoReport::Row& row : m.audioRows(*m.info(), Localizer::ui(), false))
            widest = std::max(widest, naturalWidth(row.label));
        if (m.showAllTags()) {
            for (const AudioInfo::Tag& tag : FileInfoModel::shownRawTags(*m.info()).tags)
                widest = std::max(widest, naturalWidth(tag.key));
        } else {
            for (const Format::TagRow& tag : Format::orderedTags(m.info()->tags, Localizer::ui()))
                widest = std::max(widest, naturalWidth(tag.label));
        }
        widest =
            std::max(widest, naturalWidth(Localizer::ui().text(L10N("Name", "Info row: the file name"))));
    }
    return std::clamp(int(std::ceil(widest)), minimumLabelWidth, maximumLabelWidth);
}

void InfoView::rebuild() {
    rebuildTimer_.stop();
    if (!model_) return;
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    // A selection belongs to the text it was made in, not to the next file's.
    if (m.url() != shownFile_) {
        shownFile_ = m.url();
        for (QLabel* label : findChildren<QLabel*>())
            if (label->hasSelectedText()) label->setSelection(0, 0);
    }
    labelWidth_ = measureLabelWidth();
    if (m.isAudio()) {
        if (p.notAudioHeader) {
            discard(p.notAudioHeader);
            p.notAudioHeader = nullptr;
        }
        updateHeader();
    } else {
        if (p.header) {
            playerBar_->setParent(this);
            playerBar_->hide();
            spectrogramStrip_->setParent(this);
            spectrogramStrip_->hide();
            discard(p.header);
            p.header = nullptr;
            p.cover = nullptr;
            p.coverShown.reset();
        }
        updateNotAudioHeader();
    }
    updateBody();
    p.path->setFullText(m.url().value_or(QString()));
    setCopyable(p.path, Localizer::ui().text(L10N("Path", "The panel's last line: the file's full path")),
                m.url().value_or(QString()));

    updateGeometry();
    adjustSize();
    Q_EMIT rebuilt();
}

void InfoView::updateHeader() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    const int titleWidth = width - 2 * margin - CoverView::side - 16;
    if (!p.header) {
        p.header = new QWidget(content_);
        auto* column = new QVBoxLayout(p.header);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        p.coverRow = new QHBoxLayout;
        p.coverRow->setSpacing(16);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        titles->addStretch();
        p.title = selectable(textLabel(Hud::font(17, QFont::DemiBold), Hud::primaryText(), p.header));
        p.title->setWordWrap(true);
        p.title->setFixedWidth(titleWidth);
        p.title->setObjectName(QStringLiteral("titleLabel"));
        titles->addWidget(p.title);
        p.artist = new ElidedLabel(QString(), Qt::ElideRight, p.header);
        p.artist->setFont(Hud::font(13, QFont::DemiBold));
        p.album = new ElidedLabel(QString(), Qt::ElideRight, p.header);
        for (ElidedLabel* label : {p.artist, p.album}) {
            selectable(label);
            Hud::setTextColor(label, Hud::secondaryText());
            label->setFixedWidth(titleWidth);
            titles->addWidget(label);
        }
        titles->addStretch();
        p.coverRow->addLayout(titles, 1);
        column->addLayout(p.coverRow);
        playerBar_->setParent(p.header);
        column->addWidget(playerBar_);
        playerBar_->show();
        spectrogramStrip_->setParent(p.header);
        column->addWidget(spectrogramStrip_);
        spectrogramStrip_->show();
        p.column->insertWidget(0, p.header);
    }

    // The cover view is made again only when what it shows or offers changes.
    const QString coverName = coverFileName();
    const bool canAdd = m.canEditTags() && m.info().has_value();
    const std::optional<CoverArt> cover = m.info() ? m.info()->cover : std::nullopt;
    if (!p.cover || p.coverShown != cover || p.coverName != coverName || p.coverCanAdd != canAdd) {
        QPointer<FileInfoModel> model = model_;
        std::function<void()> add;
        std::function<FileInfoModel::CoverDropHandler()> drop;
        if (canAdd) {
            add = [model, coverName] {
                if (model) model->requestChooseCover(coverName);
            };
            drop = [model, coverName] {
                if (!model)
                    return FileInfoModel::CoverDropHandler([](const std::optional<EmbeddableImage>&) {});
                return model->requestDropCover(coverName);
            };
        }
        auto* view = new CoverView(
            cover, coverName,
            [model](const CoverArt& art, const QString& name) {
                if (model) model->requestLargeCover(art, name);
            },
            std::move(add), std::move(drop), p.header);
        if (p.cover) discard(p.cover);
        p.coverRow->insertWidget(0, view, 0, Qt::AlignVCenter);
        p.cover = view;
        p.coverShown = cover;
        p.coverName = coverName;
        p.coverCanAdd = canAdd;
    }

    const std::optional<AudioInfo>& info = m.info();
    const QString title = (info ? info->tag(QStringLiteral("title")) : std::nullopt)
                              .value_or(m.url() ? fileNameOf(*m.url()) : QString());
    p.title->setText(elideLines(singleLine(title), p.title->font(), titleWidth, 2));
    std::optional<QString> artist;
    std::optional<QString> album;
    if (info) {
        artist = info->tag(QStringLiteral("artist")) ? info->tag(QStringLiteral("artist"))
                                                     : info->tag(QStringLiteral("album_artist"));
        album = info->tag(QStringLiteral("album"));
        if (album)
            if (auto date = info->tag(QStringLiteral("date")))
                *album += QStringLiteral(" · ") + date->left(4);
    }
    p.artist->setFullText(artist.value_or(QString()));
    p.artist->setVisible(artist.has_value());
    p.album->setFullText(album.value_or(QString()));
    p.album->setVisible(album.has_value());
    const Localizer& l = Localizer::ui();
    setCopyable(p.title, l.text(L10N("Title")), title);
    setCopyable(p.artist, l.text(L10N("Artist")), artist.value_or(QString()));
    setCopyable(p.album, l.text(L10N("Album")), album.value_or(QString()));
}

void InfoView::updateNotAudioHeader() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    const int titleWidth = width - 2 * margin - 76;
    if (!p.notAudioHeader) {
        p.notAudioHeader = new QWidget(content_);
        auto* row = new QHBoxLayout(p.notAudioHeader);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        p.fileIcon = new QLabel(p.notAudioHeader);
        p.fileIcon->setFixedSize(64, 64);
        row->addWidget(p.fileIcon, 0, Qt::AlignVCenter);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(4);
        p.fileName =
            selectable(textLabel(Hud::font(15, QFont::DemiBold), Hud::primaryText(), p.notAudioHeader));
        p.fileName->setWordWrap(true);
        p.fileName->setFixedWidth(titleWidth);
        p.fileName->setObjectName(QStringLiteral("titleLabel"));
        titles->addWidget(p.fileName);
        QLabel* kind = textLabel(Hud::font(12), Hud::secondaryText(), p.notAudioHeader);
        kind->setText(Localizer::ui().text(L10N("Not an audio file")));
        titles->addWidget(kind);
        row->addLayout(titles, 1);
        p.column->insertWidget(0, p.notAudioHeader);
    }
    if (m.url()) {
        QIcon icon;
        if (workspace_)
            for (const QString& name : workspace_->fileIconNames(*m.url()))
                if (QIcon::hasThemeIcon(name)) {
                    icon = QIcon::fromTheme(name);
                    break;
                }
        p.fileIcon->setPixmap(icon.isNull() ? Icons::pixmap(QStringLiteral("doc"), 64, Hud::secondaryText(),
                                                            devicePixelRatioF())
                                            : icon.pixmap(QSize(64, 64), devicePixelRatioF()));
    }
    p.fileIcon->setVisible(m.url().has_value());
    p.fileName->setText(elideLines(singleLine(m.url() ? fileNameOf(*m.url()) : QString()), p.fileName->font(),
                                   titleWidth, 2));
}

void InfoView::updateBody() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    const bool audio = m.isAudio();
    const bool probed = audio && m.info().has_value();
    p.error->setVisible(audio && !probed && m.error().has_value());
    if (p.error->isVisibleTo(content_)) p.error->setText(*m.error());

    p.audio->widget->setVisible(probed);
    if (probed) {
        const Localizer& l = Localizer::ui();
        Section& audio = *p.audio;
        audio.begin(l.text(L10N("Audio", "Section header in the info panel: technical details")),
                    labelWidth_);
        for (const InfoReport::Row& row : m.audioRows(*m.info(), l, false))
            audio.rows.addInfo(row.label, row.value);
        audio.rows.end();
        const bool writing = m.replayGainWrite() && !m.replayGainWrite()->finished();
        const auto status = m.replayGainWriteStatus(l);
        p.replayGain->setVisible(m.canWriteReplayGain() || m.canUndoReplayGain() || status.has_value());
        p.replayGainColumn->setContentsMargins(12 + labelWidth_, 0, 0, 0);
        p.replayGainWrite->setText(m.writeReplayGainTitle(l));
        p.replayGainWrite->setVisible(m.canEditTags() || writing);
        p.replayGainWrite->setEnabled(m.canWriteReplayGain());
        p.replayGainUndo->setText(m.undoReplayGainTitle(l));
        p.replayGainUndo->setVisible(m.canUndoReplayGain());
        p.replayGainStatus->setFullText(status.value_or(QString()));
        p.replayGainStatus->setVisible(status.has_value());
    }
    updateTags();
    updateLyrics();
    updateFile();
}

// A row being edited stays a field while its file is read again after a write of another row (the
// file is not writable for that moment): the typing goes on where it was.
void InfoView::updateTags() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    Section& tags = *p.tags;
    const bool shown = m.isAudio() && m.info() && !m.info()->rawTags.isEmpty();
    tags.widget->setVisible(shown);
    if (!shown) return;
    const AudioInfo& info = *m.info();
    const Localizer& l = Localizer::ui();
    auto valueOf = [&m](const QString& key, const QString& value) {
        if (m.savedTag() && m.savedTag()->key == key) return m.savedTag()->value;
        return value;
    };
    tags.begin(l.text(L10N("Tags", "Section header in the info panel: metadata tags")), labelWidth_);
    if (m.showAllTags()) {
        tags.rows.end();
        if (!p.allTagsArea) {
            p.allTagsArea = scroller(tags.widget);
            auto* inner = new QWidget;
            auto* grid = new QGridLayout(inner);
            grid->setContentsMargins(0, 2, 4, 2);
            grid->setHorizontalSpacing(columnSpacing);
            grid->setVerticalSpacing(rowSpacing);
            p.allTags = std::make_unique<RowGrid>(inner, genres_, grid);
            p.allTagsArea->setWidget(inner);
            p.allTagsArea->setWidgetResizable(true);
            // Under the (empty) grid of known tags, over the toggle.
            tags.column->insertWidget(2, p.allTagsArea);
        }
        RowGrid& rows = *p.allTags;
        rows.begin(labelWidth_, tags.valueWidth - 14);
        int estimate = 0;
        QSet<QString> seen;
        const bool folderWritable = m.canRename();
        const FileInfoModel::ShownRawTags shown = FileInfoModel::shownRawTags(info);
        for (const AudioInfo::Tag& tag : shown.tags) {
            const QStringList lines = tag.value.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            estimate += 16 * std::clamp(int(lines.size() + tag.value.size() / 48), 1, 3) + 5;
            const QString canonical = TagText::canonicalKey(tag.key);
            const bool editable = !seen.contains(canonical) &&
                                  ((canonical == FileInfoModel::fileNameKey && m.url() && folderWritable) ||
                                   (m.canEditTags() && FileInfoModel::propertyKey(canonical).has_value()) ||
                                   m.editingTag() == canonical);
            seen.insert(canonical);
            if (editable)
                rows.addEditable(tag.key, 0, m, canonical, valueOf(canonical, tag.value));
            else
                rows.addInfo(tag.key, tag.value);
        }
        if (shown.more > 0) {
            rows.addInfo(QString(), FileInfoModel::moreRawTagsText(shown.more, l));
            estimate += 16 + 5;
        }
        rows.end();
        p.allTagsArea->setFixedHeight(std::min(estimate + 4, 360));
    } else {
        if (p.allTagsArea) {
            p.allTags.reset();
            discard(p.allTagsArea);
            p.allTagsArea = nullptr;
        }
        for (const Format::TagRow& tag : Format::orderedTags(info.tags, l)) {
            if (m.canEdit(tag.key) || m.editingTag() == tag.key)
                tags.rows.addEditable(tag.label, 1, m, tag.key, valueOf(tag.key, tag.value));
            else
                tags.rows.addInfo(tag.label, tag.value);
        }
        tags.rows.end();
    }
    // Close under the section's rows, not a whole part's distance away.
    p.tagsToggle->set(m.showAllTags() ? l.text(L10N("Show Less"))
                                      : l.format(L10N("Show All Tags (%lld)"), {qint64(info.rawTags.size())}),
                      12 + labelWidth_);
}

void InfoView::updateLyrics() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    const std::optional<QString> lyrics =
        m.isAudio() && m.info() ? m.info()->tag(QStringLiteral("lyrics")) : std::nullopt;
    p.lyrics->setVisible(lyrics.has_value());
    if (!lyrics) {
        if (p.lyricsArea) {
            discard(p.lyricsArea);
            p.lyricsArea = nullptr;
        }
        return;
    }
    const Localizer& l = Localizer::ui();
    const int indent = 12 + labelWidth_;
    const int textWidth = width - 2 * margin - indent;
    p.lyricsTitle->setText(l.locale().toUpper(l.text(L10N("Lyrics"))));
    if (!m.lyricsExpanded()) {
        if (p.lyricsArea) {
            discard(p.lyricsArea);
            p.lyricsArea = nullptr;
        }
        const QString preview = lyricsPreview(*lyrics);
        p.lyricsPreview->setText(
            elideLines(preview.isEmpty() ? *lyrics : preview, Hud::font(12), textWidth, 3));
        p.lyricsPreview->setContentsMargins(indent, 0, 0, 0);
        p.lyricsPreview->setFixedWidth(textWidth + indent);
        p.lyricsPreview->show();
    } else {
        p.lyricsPreview->hide();
        if (!p.lyricsArea) {
            p.lyricsArea = scroller(p.lyrics);
            p.lyricsText = selectable(textLabel(Hud::font(12), Hud::primaryText(), nullptr));
            p.lyricsText->setWordWrap(true);
            p.lyricsArea->setWidget(p.lyricsText);
            p.lyricsArea->setWidgetResizable(true);
            p.lyricsAreaHolder->addWidget(p.lyricsArea);
        }
        p.lyricsText->setText(*lyrics);
        const qsizetype lines = lyrics->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
        p.lyricsArea->setFixedHeight(int(std::min<qint64>((lines + 1) * 16, 320)));
        p.lyricsAreaHolder->setContentsMargins(indent, 0, 0, 0);
    }
    p.lyricsToggle->set(m.lyricsExpanded() ? l.text(L10N("Hide", "Collapse the full lyrics"))
                                           : l.text(L10N("Show All", "Expand the full lyrics")),
                        indent);
}

void InfoView::updateFile() {
    FileInfoModel& m = *model_;
    Parts& p = *parts_;
    const bool shown = m.isAudio() && m.info() && m.url();
    p.file->setVisible(shown);
    if (!shown) return;
    const AudioInfo& info = *m.info();
    const Localizer& l = Localizer::ui();
    const QString file = *m.url();
    const QString extension = QFileInfo(file).suffix();
    const QString base = baseNameOf(file);
    Section& section = *p.fileSection;
    section.begin(l.text(L10N("File", "Section header in the info panel: the file itself")), labelWidth_);
    QList<EditableTagRow::MenuItem> menu;
    if (m.canRename()) {
        QPointer<FileInfoModel> model = model_;
        for (const FileName::Suggestion& suggestion : FileName::suggestions(info, base)) {
            const QString title = extension.isEmpty() ? suggestion.name : suggestion.name + u'.' + extension;
            menu.append({title, [model, suggestion, file] {
                             if (!model) return;
                             FileName::setLastPattern(suggestion.pattern);
                             model->rename(file, suggestion.name);
                         }});
        }
    }
    section.rows.addEditable(l.text(L10N("Name", "Info row: the file name")), 1, m,
                             FileInfoModel::fileNameKey, base, singleLine(fileNameOf(file)),
                             l.text(L10N("Rename from Tags")), std::move(menu));
    section.rows.end();

    const auto parsed = m.tagsFromFileName();
    p.fill->setVisible(parsed.has_value());
    if (parsed) {
        p.fillRow->setContentsMargins(12 + labelWidth_, 0, 0, 0);
        setHelpText(p.fill, l.format(L10N("Artist: %@\nTitle: %@"), {parsed->artist, parsed->title}));
        p.fill->findChild<QPushButton*>()->setText(l.text(L10N("Fill In Tags from Name")));
        p.fillText->setFullText(l.format(L10N("%@ · %@"), {parsed->artist, parsed->title}));
    }
}

namespace {

// The widget of a row that carries the row's copy text, from any widget inside it.
QWidget* copyableRowOf(QWidget* widget, const QWidget* view) {
    while (widget && widget != view && !widget->property(copyValueProperty).isValid())
        widget = widget->parentWidget();
    return widget == view ? nullptr : widget;
}

QString rowText(const QWidget* row) {
    return row->property(copyLabelProperty).toString() + QStringLiteral(": ") +
           row->property(copyValueProperty).toString();
}

void copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace

bool InfoView::copySelectionOrFocusedRow() {
    QWidget* focus = QApplication::focusWidget();
    // A selection made with the mouse stays in its label while the focus may be elsewhere.
    QList<QLabel*> labels = findChildren<QLabel*>();
    if (auto* label = qobject_cast<QLabel*>(focus)) labels.prepend(label);
    for (QLabel* label : std::as_const(labels)) {
        if (label->isVisible() && label->hasSelectedText()) {
            copyToClipboard(label->selectedText());
            return true;
        }
    }
    if (QWidget* row = focus && isAncestorOf(focus) ? copyableRowOf(focus, this) : nullptr) {
        copyToClipboard(rowText(row));
        return true;
    }
    return false;
}

QMenu* InfoView::makeCopyMenu(QWidget* widget, QWidget* parent) {
    QWidget* row = copyableRowOf(widget, this);
    if (!row) return nullptr;
    const Localizer& l = Localizer::ui();
    auto* menu = new QMenu(parent);
    const QString value = row->property(copyValueProperty).toString();
    if (auto* label = qobject_cast<QLabel*>(widget); label && label->hasSelectedText()) {
        const QString selected = label->selectedText();
        menu->addAction(l.text(L10N("Copy")), menu, [selected] { copyToClipboard(selected); });
    }
    menu->addAction(l.text(L10N("Copy Value")), menu, [value] { copyToClipboard(value); });
    const QString whole = rowText(row);
    menu->addAction(l.text(L10N("Copy Row")), menu, [whole] { copyToClipboard(whole); });
    QPointer<EditableTagRow> editable = qobject_cast<EditableTagRow*>(row);
    if (editable && model_ && model_->canEditTags() && !editable->key().isEmpty() && !editable->isEditing()) {
        menu->addSeparator();
        menu->addAction(l.text(L10N("Edit", "Context menu of a tag row: start editing it")), menu,
                        [editable] {
                            if (editable) editable->beginEdit();
                        });
    }
    return menu;
}

void InfoView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeCopyMenu(childAt(event->pos()), this);
    if (!menu) return QWidget::contextMenuEvent(event);
    event->accept();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void InfoView::mousePressEvent(QMouseEvent* event) {
    // A click on an empty spot ends an edit in progress. Only the left button: the other buttons of a
    // click in the field come here too (the field takes only the left one), and a right-click there
    // opens the field's own menu for the edit that goes on.
    if (model_ && model_->editingTag() && event->button() == Qt::LeftButton) {
        model_->commitTagEdit();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace auralens::ui
