/*
 * Draws the join code card and drives the sheet that shows, renews, saves and shares the code.
 * load() fills m_code, from which both saving and sharing build their PNG through
 * buildJoinQrImage(). Two guards protect the state: m_generation lets just the newest load write
 * its result, and m_running admits one action at a time, taken by begin() and released by end().
 * The requests run as detached coroutines that watch the model through a QPointer, since it may be
 * destroyed while they wait.
 */
#include "features/account/views/join_qr_sheet.h"

#include "core/exceptions/app_exception.h"
#include "core/platform/file_picker.h"
#include "core/platform/share_sheet.h"
#include "core/util/async.h"
#include "core/util/display_text.h"
#include "core/util/service_registry.h"
#include "core/util/user_error_text.h"
#include "core/widgets/error_notice.h"
#include "features/account/viewmodels/account_view_model.h"
#include "features/account/widgets/qr_code.h"

#include <QTextOption>
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

namespace join_qr {

QString prettyCode(const QString &code)
{
    return code.size() == 8 ? code.left(4) + u' ' + code.right(4) : code;
}

QString imageFileName(const QString &ensembleName)
{
    // "Café 12" gives "join-Caf-12.png": the accented letter and the blank form one run and so one
    // "-".
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_]+"));
    QString name = ensembleName;
    name.replace(others, QStringLiteral("-"));
    return QStringLiteral("join-") + name + QStringLiteral(".png");
}

QString shareText(const QString &ensembleName, const QString &code)
{
    // Both values go into one arg() call, which replaces them in a single pass. With two chained
    // calls, a "%2" inside the ensemble's name would be taken for the code's place.
    return QStringLiteral("Join %1 on Tambrel - scan the QR or enter the code %2.")
        .arg(displayText(ensembleName), displayText(prettyCode(code)));
}

namespace {
// One centred block of at most two lines within `maxWidth`, its top at `top`;
// a longer text ends in "…".
void drawText(QPainter &painter, const QString &text, qreal top, const QFont &font, const QColor &colour,
              qreal maxWidth = 720)
{
    if (text.isEmpty())
        return;
    // The layout serves to find the line breaks; the painter draws the resulting strings itself
    // further down.
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before the next
        // createLine() can start at the right character.
        line.setLineWidth(maxWidth);
        if (lines.size() == 1) {
            // The second line takes the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, maxWidth);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();

    const QFontMetricsF metrics(font);
    qreal blockWidth = 0;
    for (const QString &l : std::as_const(lines))
        blockWidth = std::max(blockWidth, metrics.horizontalAdvance(l));
    // The block is centred on the card and each line within the block. With a block of 600 and a
    // line of 400, left is 100 and the line starts at 100 + 100 = 200, which is also (800 - 400) /
    // 2.
    const qreal left = (kImageWidth - blockWidth) / 2;
    painter.setFont(font);
    painter.setPen(colour);
    qreal y = top;
    for (const QString &l : std::as_const(lines)) {
        const qreal width = metrics.horizontalAdvance(l);
        // drawText() takes the baseline, so the ascent is added to turn the line's top into it.
        painter.drawText(QPointF(left + (blockWidth - width) / 2, y + metrics.ascent()), l);
        y += metrics.lineSpacing();
    }
}

QFont cardFont(int pixelSize, int weight, qreal letterSpacing = 0)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}
} // namespace

QByteArray buildJoinQrImage(const QString &code, const QString &ensembleName)
{
    // The QR code carries the raw code; the blank of prettyCode() is for the printed text alone.
    // Encoding comes first, so a code that cannot be encoded throws before anything is drawn.
    const QrMatrix matrix = QrMatrix::encode(code);
    QImage image(kImageWidth, kImageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The server's name and code in their display form; the layout still
        // wraps the name onto a second line.
        drawText(painter, displayText(ensembleName), 60, cardFont(52, 700), Qt::black);
        // The square spans 140 to 660 across, which centres it on the 800 wide card, and 220 to
        // 740 down, which leaves room for the code's text at 790.
        paintQrMatrix(painter, matrix, QRectF(kQrLeft, kQrTop, kQrSide, kQrSide), Qt::black);
        drawText(painter, displayText(prettyCode(code)), 790, cardFont(56, 600, 6), Qt::black);
        // The alpha is 0.54 * 255 = 137.7, rounded to 138, for a softer black than the lines
        // above.
        drawText(painter, QStringLiteral("Scan to join \u00b7 Tambrel"), 890, cardFont(34, 400),
                 QColor(0, 0, 0, qRound(0.54 * 255)));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw AppException(QStringLiteral("Could not encode the join code image"));
    return png;
}

} // namespace join_qr

JoinQrSheetModel::JoinQrSheetModel(QObject *parent) : JoinQrSheetModel(nullptr, parent) {}

void JoinQrSheetModel::classBegin()
{
    // An account given to the constructor is kept; the lookup is for a model created by QML.
    if (!m_account)
        m_account = AccountViewModel::forScreen(this);
}

JoinQrSheetModel::JoinQrSheetModel(std::shared_ptr<AccountViewModel> account, QObject *parent)
    : QObject(parent), m_account(std::move(account))
{
}

void JoinQrSheetModel::setEnsembleId(const QString &id)
{
    // A new id does not load by itself: start() or newCode() has to follow. Both setters share one
    // signal.
    if (id == m_ensembleId)
        return;
    m_ensembleId = id;
    Q_EMIT ensembleChanged();
}

void JoinQrSheetModel::setEnsembleName(const QString &name)
{
    if (name == m_ensembleName)
        return;
    m_ensembleName = name;
    Q_EMIT ensembleChanged();
}

void JoinQrSheetModel::start()
{
    runDetached(load(false), lcJoinCode, QStringLiteral("load"));
}

QCoro::Task<> JoinQrSheetModel::load(bool regenerate)
{
    QPointer self(this);
    // A later load raises the number. If load 1 returns after load 2 has begun, it finds 1 != 2
    // and leaves without touching the state, so `loading` stays set until load 2 ends.
    const int generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    Q_EMIT stateChanged();
    try {
        if (!m_account)
            throw AppException(QStringLiteral("No server connection"));
        const JoinToken token = regenerate ? co_await m_account->regenerateJoinToken(m_ensembleId)
                                           : co_await m_account->joinToken(m_ensembleId);
        if (!self || generation != m_generation)
            co_return;
        m_code = token.code;
    } catch (...) {
        if (!self || generation != m_generation)
            co_return;
        // The previous code stays, but the failure is what the sheet shows.
        m_error = userErrorText(std::current_exception());
    }
    m_loading = false;
    Q_EMIT stateChanged();
}

bool JoinQrSheetModel::begin(const QString &key)
{
    // A running action of any kind refuses the next one. After true, the caller must see to it
    // that end() runs, or the sheet accepts no further action.
    if (!m_running.isEmpty())
        return false;
    m_running = key;
    Q_EMIT runningActionChanged();
    return true;
}

void JoinQrSheetModel::end()
{
    m_running.clear();
    Q_EMIT runningActionChanged();
}

bool JoinQrSheetModel::newCode()
{
    if (!begin(QStringLiteral("new")))
        return false;
    QPointer self(this);
    // The lambda captures nothing and takes the pointer as a parameter, because a coroutine keeps
    // its parameters but not the captures of a temporary lambda. load() turns its failures into
    // m_error, so end() is reached after a failed request too.
    runDetached([](QPointer<JoinQrSheetModel> self) -> QCoro::Task<> {
        co_await self->load(true);
        if (self)
            self->end();
    }(self), lcJoinCode, QStringLiteral("new code"));
    return true;
}

bool JoinQrSheetModel::save()
{
    // The code is tested before begin(), so a refused call does not occupy the running slot.
    if (m_code.isEmpty() || !begin(QStringLiteral("save")))
        return false;
    runDetached(_save(), lcJoinCode, QStringLiteral("save"));
    return true;
}

bool JoinQrSheetModel::share()
{
    if (m_code.isEmpty() || !begin(QStringLiteral("share")))
        return false;
    runDetached(_share(), lcJoinCode, QStringLiteral("share"));
    return true;
}

QCoro::Task<> JoinQrSheetModel::_save()
{
    // Entered after begin() has succeeded. A failure to draw and a failure to save both end in the
    // notice, and end() then frees the slot; with the model gone, both steps are skipped.
    QPointer self(this);
    try {
        const QByteArray png = join_qr::buildJoinQrImage(m_code, m_ensembleName);
        co_await FilePicker::of(this).saveBytes(QStringLiteral("Save join code image"),
                                            join_qr::imageFileName(m_ensembleName), png);
    } catch (...) {
        if (self)
            showErrorNotice(this, std::current_exception());
    }
    if (self)
        end();
}

QCoro::Task<> JoinQrSheetModel::_share()
{
    QPointer self(this);
    try {
        const QByteArray png = join_qr::buildJoinQrImage(m_code, m_ensembleName);
        // The file name and the picture are made as in _save(), and the message carries the code
        // as text for those who cannot scan it.
        co_await ShareSheet::of(this).shareTemporaryFile(join_qr::imageFileName(m_ensembleName), png,
                                                     QStringLiteral("image/png"),
                                                     join_qr::shareText(m_ensembleName, m_code));
    } catch (...) {
        if (self)
            showErrorNotice(this, std::current_exception());
    }
    if (self)
        end();
}
