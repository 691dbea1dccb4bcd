#pragma once

// Recorded answers played to a conversation, and what it sent in turn.

#include "sync/protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nabri::sync::testing {

inline Response answer(int status, Headers headers = {}, std::string body = {}) {
    Response response{};
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

inline Response multistatus(std::vector<PropStat> items, std::optional<std::string> token = std::nullopt) {
    Response response{};
    response.status = 207;
    response.multistatus = Multistatus{std::move(items), std::move(token)};
    return response;
}

inline Response no_answer(TransportError error, std::string fingerprint = {}) {
    Response response{};
    response.error = error;
    response.certificate_fingerprint = std::move(fingerprint);
    return response;
}

// A member of a listing, as a PROPFIND or a report names it.
inline PropStat member(std::string href, std::optional<std::string> etag,
                       std::optional<std::string> last_modified = std::nullopt) {
    PropStat item;
    item.href = std::move(href);
    item.status = 200;
    item.etag = std::move(etag);
    item.last_modified = std::move(last_modified);
    return item;
}

inline PropStat collection(std::string href, std::optional<std::string> name = std::nullopt) {
    PropStat item = member(std::move(href), std::nullopt);
    item.is_collection = true;
    item.display_name = std::move(name);
    return item;
}

// Plays `answers` one by one, each to the request the conversation sends
// next, and returns those requests. Waits are not expected here.
inline std::vector<Request> play(Conversation& conversation, const std::vector<Response>& answers) {
    std::vector<Request> sent{};
    for (const auto& response : answers) {
        auto step = conversation.next();
        const auto* send = std::get_if<Send>(&step);
        if (send == nullptr) {
            ADD_FAILURE() << "a request was expected before answer " << sent.size() + 1;
            return sent;
        }
        sent.push_back(send->request);
        conversation.take(response);
    }
    EXPECT_TRUE(std::holds_alternative<Done>(conversation.next())) << "more requests after " << sent.size();
    return sent;
}

// What a request must be: method, URL, Depth (empty: no Depth header) and
// pieces its body must hold.
struct Expected {
    std::string method{};
    std::string url{};
    std::string depth{};
    std::vector<std::string> body_has{};
};

inline void expect_requests(const std::vector<Request>& sent, const std::vector<Expected>& expected) {
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i + 1));
        EXPECT_EQ(sent[i].method, expected[i].method);
        EXPECT_EQ(sent[i].url, expected[i].url);
        const auto depth = header(sent[i].headers, "Depth");
        EXPECT_EQ(depth.value_or(""), expected[i].depth);
        for (const auto& piece : expected[i].body_has) EXPECT_NE(sent[i].body.find(piece), std::string::npos) << piece;
        EXPECT_FALSE(header(sent[i].headers, "Authorization"));
    }
}

}  // namespace nabri::sync::testing
