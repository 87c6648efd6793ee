/*
 * Runs a server as a child process and talks to it through two ports that it prints on its
 * standard output. Start launches it and reads until both ports are known; clients then connect to
 * the hub port, while the calls that query or change the server go through Request to the control
 * port, with a new TCP connection each time. A failed exchange gives an empty optional, which the
 * list calls turn into empty JSON and the yes-or-no calls into false. Start has to succeed first,
 * as the control port is 0 until then.
 */
#include "hubserverprocess.h"

#include <QElapsedTimer>
#include <QStringList>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// A cold start of the .NET runtime takes a second or two; a loaded CI machine, more.
constexpr int kStartBoundMs = 60000;
// The control requests that restart the hub listener wait for its connections to end.
constexpr auto kControlBound = std::chrono::seconds(30);

// Takes the number from the first line that starts with the label and a space: for the label
// hub-port, the line "hub-port 5001" is cut after 8 + 1 characters and gives 5001. A missing line
// or a text that is no number gives 0, which Start reads as not known yet.
std::uint16_t PortAfter(const QString& output, const QString& label) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(label + QLatin1Char(' '))) {
            return static_cast<std::uint16_t>(line.mid(label.size() + 1).trimmed().toUInt());
        }
    }
    return 0;
}

}  // namespace

HubServerProcess::~HubServerProcess() {
    Shut();
}

bool HubServerProcess::Start(std::uint16_t port, std::string* error) {
    process_.setProgram(QStringLiteral(ORV_DOTNET));
    process_.setArguments(
        {QStringLiteral(ORV_ASPNET_SERVER), QStringLiteral("--port"), QString::number(port)});
    // The server's log (warnings and worse) goes with the test's own output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(kStartBoundMs)) {
        if (error) {
            *error = "cannot start " ORV_DOTNET ": " + process_.errorString().toStdString();
        }
        return false;
    }
    QString output;
    QElapsedTimer timer;
    timer.start();
    // Each pass waits at most 200 ms, so that an early exit of the server or the end of the time
    // bound is noticed soon. The output is gathered, because the two lines may arrive in separate
    // reads.
    while (controlPort_ == 0 && timer.elapsed() < kStartBoundMs && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(200);
        output += QString::fromUtf8(process_.readAllStandardOutput());
        hubPort_ = PortAfter(output, QStringLiteral("hub-port"));
        controlPort_ = PortAfter(output, QStringLiteral("control-port"));
    }
    if (hubPort_ == 0 || controlPort_ == 0) {
        if (error) {
            *error = "the hub server printed no ports: " + output.toStdString();
        }
        // The process may still be running without having named its ports; a failed start must not
        // leave it behind.
        Shut();
        return false;
    }
    return true;
}

void HubServerProcess::Shut() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // The end of its standard input tells the server to leave by itself; kill() is for one still
    // there after 10 seconds.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

std::optional<nlohmann::json> HubServerProcess::Request(const std::string& method, const std::string& path,
                                                        const std::string& body) const {
    try {
        // The calls below are synchronous, so this context is never run. Their errors are thrown
        // and end in the catch as an empty result.
        boost::asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(kControlBound);
        stream.connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), controlPort_));
        http::request<http::string_body> request(method == "POST" ? http::verb::post : http::verb::get, path,
                                                 11);
        request.set(http::field::host, "127.0.0.1");
        if (method == "POST") {
            request.set(http::field::content_type, "application/json");
            request.body() = body;
            // Sets Content-Length from the body, so it has to follow the assignment of the body.
            request.prepare_payload();
        }
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        beast::error_code ignored;
        stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        if (response.result() != http::status::ok) {
            return std::nullopt;
        }
        return json::parse(response.body(), nullptr, /*allow_exceptions=*/false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> HubServerProcess::Get(const std::string& path) const {
    return Request("GET", path, {});
}

std::optional<nlohmann::json> HubServerProcess::Post(const std::string& path, const json& body) const {
    return Request("POST", path, body.dump());
}

namespace {
// is_object() has to come before value(), which throws on other kinds of JSON; it also turns down
// the discarded value that parse() gives for a body that is not JSON.
bool Ok(const std::optional<nlohmann::json>& answer) {
    return answer && answer->is_object() && answer->value("ok", false);
}
}  // namespace

bool HubServerProcess::Push(const std::string& hub, int typeCode, const std::string& response) const {
    return Ok(Post("/push", {{"hub", hub}, {"typeCode", typeCode}, {"response", response}}));
}

nlohmann::json HubServerProcess::Received() const {
    return Get("/received").value_or(json::array());
}

nlohmann::json HubServerProcess::Events() const {
    return Get("/events").value_or(json::array());
}

nlohmann::json HubServerProcess::Connections() const {
    return Get("/connections").value_or(json::object());
}

bool HubServerProcess::SetHubOptions(const json& options) const {
    return Ok(Post("/options", options));
}

bool HubServerProcess::Clear() const {
    return Ok(Post("/clear"));
}
