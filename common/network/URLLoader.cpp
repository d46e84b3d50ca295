#include "common/network/URLLoader.h"

#include "common/network/PrivateRunLoop.h"
#include "common/network/URLExchange.h"

#include <QThread>

namespace {

struct Outcome {
    std::optional<QByteArray> data;
    URLResponse response;
    URLError error;
};

// Runs the request on the calling thread's loop and reports once.
std::shared_ptr<void> startPlain(const URLRequest &request, const std::function<void(const Outcome &)> &done)
{
    auto outcome = std::make_shared<Outcome>();
    URLExchange::Hooks hooks;
    hooks.response = [outcome](const URLResponse &r) {
        outcome->response = r;
        outcome->data = QByteArray();
    };
    hooks.data = [outcome](const QByteArray &d) { outcome->data->append(d); };
    hooks.finished = [outcome, done]() { done(*outcome); };
    hooks.failed = [outcome, done](const URLError &e) {
        outcome->data.reset();
        outcome->response = URLResponse();
        outcome->error = e;
        done(*outcome);
    };
    auto exchange = std::make_shared<URLExchange>(request, std::move(hooks), false);
    exchange->start();
    return exchange;
}

} // namespace

std::optional<QByteArray> URLLoader::sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                            URLError *error)
{
    Outcome result;
    std::unique_ptr<QThread> thread =
        PrivateRunLoop::start([&result, request](const PrivateRunLoop::Finish &finish) {
            return startPlain(request, [&result, finish](const Outcome &outcome) {
                result = outcome;
                finish();
            });
        });
    thread->wait();
    if (response)
        *response = result.response;
    if (error)
        *error = result.error;
    return result.data;
}

void URLLoader::sendAsynchronousRequest(const URLRequest &request, Completion completion)
{
    PrivateRunLoop::detach([request, completion](const PrivateRunLoop::Finish &finish) {
        return startPlain(request, [completion, finish](const Outcome &outcome) {
            if (completion)
                completion(outcome.data, outcome.response, outcome.error);
            finish();
        });
    });
}
