#include "worker/WFWorkerTexts.h"

#include "client/dbx.h"
#include "model/WFText.h"
#include "worker/WFWorker.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <cstring>

QString WFErrorText(int code, const dbx_resp *resp) {
    const QString text = WFText(QStringLiteral("err.%1").arg(code));
    if (!resp)
        return text;
    const size_t len = strnlen(resp->message, sizeof resp->message);
    if (len == 0)
        return text;
    // Messages may carry the system's or the service's text after the fixed
    // part; a message that is not valid UTF-8 is not shown at all.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString message = decoder(QByteArrayView(resp->message, qsizetype(len)));
    if (decoder.hasError())
        return text;
    return QStringLiteral("%1 (%2)").arg(text, WFMessageText(message));
}

QString WFKeychainErrorText(int32_t status) {
    return WFText("keychain.error").arg(status);
}
