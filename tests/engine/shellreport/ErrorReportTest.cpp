// The error report as the feedback script receives it. The shell's tests that talk to the service
// stand-in live in this process: their requests must not share state other shell tests leave behind.
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "engine/shell/BackupFailureAlerts.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <thread>

TEST(ErrorReportTest, FieldsAreCheckedAndTheReportIsPostedAsAMultipartForm)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    TestBundle bundle(MainBundle::Application::Engine, service.bundleOverrides());

    struct Case {
        QString email;
        QString message;
        QString error;
    };
    for (const Case &c : {Case{"", "help", "Enter an email address "},
                          Case{"not an address", "help", "Provide a valid email address"},
                          Case{"ann@example.com", " \n\t", "Enter your feedback/query."},
                          Case{"ann@example.com", "help", ""}}) {
        ErrorReport::Fields fields;
        fields.email = c.email;
        fields.message = c.message;
        EXPECT_EQ(ErrorReport::validationError(fields), c.error) << c.email.toStdString();
    }

    ErrorReport::Fields fields;
    fields.userName = "ann";
    fields.email = "ann+x@example.com";
    fields.subject = "Quarvel user feedback & more";
    fields.message = "It stopped: caf\u00e9";
    QStringList logs;
    for (int i = 0; i < 9; ++i)
        logs << QStringLiteral("log %1").arg(i);
    logs[2] = logs[1];
    const QString text = ErrorReport::composeText(fields, logs);
    EXPECT_TRUE(text.contains("-------------- Interactive Trace Log ----------\n\nlog 1\n\n"
                              "-------------- Backup  Log ----------\n\nlog 1\n\n"));
    EXPECT_TRUE(text.contains("Quarvel Username: ann \n"));
    EXPECT_TRUE(text.endsWith(QString(96, '*') + "\n"));

    // The report goes out on a thread of its own, as the send button's does.
    bool sentOk = false;
    std::thread sender([&] { sentOk = ErrorReport::send(fields, text); });
    sender.join();
    ASSERT_TRUE(sentOk);
    QList<QVariantMap> posts;
    for (const QVariantMap &call : service.journal())
        if (call.value("path") == "/cgi-bin/Notify_unicode")
            posts << call;
    ASSERT_EQ(posts.size(), 1);
    const QVariantMap post = posts.first();
    EXPECT_EQ(post.value("method").toString(), "POST");
    EXPECT_EQ(post.value("query").toString(),
              "EMAIL=support%40quarvel.example&SUBJECT=Quarvel%20user%20feedback%20%26%20more&user_email=ann%2Bx%40example.com");
    EXPECT_EQ(post.value("contentType").toString(), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
    const QByteArray body = post.value("body").toByteArray();
    const QByteArray head = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    const QByteArray tail = "\r\n--0xKhTmLbOuNdArY--\r\n";
    ASSERT_TRUE(body.startsWith(head));
    ASSERT_TRUE(body.endsWith(tail));
    QStringDecoder utf16(QStringConverter::Utf16);
    EXPECT_EQ(QString(utf16(body.mid(head.size(), body.size() - head.size() - tail.size()))), text);
}
