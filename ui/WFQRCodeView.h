// WFQRView: a square widget that shows one text as a QR code.
//
// The text is encoded once, when it is set; painting only draws the kept
// modules. A view without text, or whose text could not be encoded, paints a
// plain white square. Main thread only, like every widget.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class WFQRView : public QWidget {
    Q_OBJECT
public:
    explicit WFQRView(QWidget *parent = nullptr);
    ~WFQRView() override;

    // Encodes the UTF-8 bytes of `text` (versions 1 to 20, error correction
    // low with boost, automatic mask, the encoder's choice of segment mode)
    // and schedules a repaint. A null QString clears the symbol. A text that
    // does not fit version 20 leaves the view blank; nothing is reported.
    void setText(const QString &text);

    // Side of the kept symbol in modules, or 0 when there is none.
    int symbolSize() const;

    // True when the kept symbol's module (x, y) is dark; false outside the
    // symbol or without one.
    bool module(int x, int y) const;

    // Integer module scale and margin for a view `width` points wide and a
    // symbol of `n` modules: scale = trunc(width / (n + 8)) in single
    // precision, at least 1; offset = (trunc(width) - n * scale) / 2,
    // truncated toward zero. The offset is negative when the symbol is wider
    // than the view.
    static void geometry(double width, int n, int *scaleOut, int *offsetOut);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // qrcodegen's whole output buffer for version 20, or empty when there is
    // no symbol.
    QByteArray m_qr;
};
