#include "ui/WFQRCodeView.h"

#include <QPainter>
#include <QPaintEvent>

#include <qrcodegen.h>

#include <array>
#include <cstdint>

namespace {
constexpr int kMaxVersion = 20;
constexpr size_t kBufferLen = qrcodegen_BUFFER_LEN_FOR_VERSION(kMaxVersion);
static_assert(kBufferLen == 1178);
} // namespace

WFQRView::WFQRView(QWidget *parent) : QWidget(parent) {
    // Every pixel of the bounds is painted, so Qt need not clear behind us.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

WFQRView::~WFQRView() = default;

void WFQRView::setText(const QString &text) {
    m_qr.clear();
    if (!text.isNull()) {
        const QByteArray utf8 = text.toUtf8();
        // The temporary buffer lives only for the encoding; the output buffer
        // is kept whole so that getSize and getModule can read it later.
        std::array<uint8_t, kBufferLen> temp{};
        std::array<uint8_t, kBufferLen> out{};
        if (qrcodegen_encodeText(utf8.constData(), temp.data(), out.data(), qrcodegen_Ecc_LOW,
                                 qrcodegen_VERSION_MIN, kMaxVersion, qrcodegen_Mask_AUTO, true))
            m_qr = QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
    }
    update();
}

int WFQRView::symbolSize() const {
    if (m_qr.isEmpty())
        return 0;
    return qrcodegen_getSize(reinterpret_cast<const uint8_t *>(m_qr.constData()));
}

bool WFQRView::module(int x, int y) const {
    if (m_qr.isEmpty())
        return false;
    return qrcodegen_getModule(reinterpret_cast<const uint8_t *>(m_qr.constData()), x, y);
}

void WFQRView::geometry(double width, int n, int *scaleOut, int *offsetOut) {
    // Single precision and truncation on purpose: at least four modules of
    // white remain on each side (the quiet zone), and the remainder of the
    // integer scale becomes margin.
    int scale = int(float(width) / float(n + 8));
    if (scale < 1)
        scale = 1;
    *scaleOut = scale;
    *offsetOut = (int(width) - n * scale) / 2;
}

void WFQRView::paintEvent(QPaintEvent *) {
    // The whole view is repainted whatever region was asked for.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int n = symbolSize();
    if (n == 0)
        return;
    int scale = 1;
    int offset = 0;
    geometry(width(), n, &scale, &offset);
    const auto *buf = reinterpret_cast<const uint8_t *>(m_qr.constData());
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (qrcodegen_getModule(buf, x, y))
                painter.fillRect(offset + x * scale, offset + y * scale, scale, scale, Qt::black);
        }
    }
}
