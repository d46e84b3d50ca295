#pragma once

#include <QSslCertificate>
#include <QString>

// One HTTPS request to the root of the service's ping host ("PingServerURL") that succeeds only
// when the answer has status 200 and the server's chain ends in the service's own root
// certificate. A proxy that intercepts TLS presents a chain ending in another root and fails here,
// even where its root is trusted. The pin is a condition on top of the ordinary verification,
// which every request does anyway. One object serves one check.
class NSURLSessionPinning {
public:
    NSURLSessionPinning() = default;

    // Takes the pinned root: the certificate of the file named by "PinnedRootCertificatePath"
    // (PEM or DER), kept as the one-line Base64 text of its DER form. Nothing is pinned, and every
    // check fails, when the file is missing.
    void setRootCertificateData();
    QString rootCertificateData() const { return mRootCertificateData; }

    // Blocks until the request has ended; true for status 200 through a pinned chain.
    bool synchronousRequest();

    // The one-line Base64 text of a certificate's DER form.
    static QString base64Certificate(const QSslCertificate &certificate);

private:
    QString mRootCertificateData;
};
