#pragma once

#include "common/network/URLError.h"
#include "common/network/URLRequest.h"
#include "common/network/URLResponse.h"

#include <QByteArray>

#include <functional>
#include <optional>

// The plain sends the platform offered besides the wrappers: one attempt, no retries, no
// credentials of our own (a proxy that asks for some refuses the request) and no client identity.
// Any HTTP answer is a result; only a request without an answer fails.
class URLLoader {
public:
    URLLoader() = delete;

    using Completion = std::function<void(const std::optional<QByteArray> &data, const URLResponse &response,
                                          const URLError &error)>;

    // Blocks the caller while the request runs on a private thread.
    static std::optional<QByteArray> sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                            URLError *error);
    // Returns at once; the completion runs later on a private thread.
    static void sendAsynchronousRequest(const URLRequest &request, Completion completion);
};
