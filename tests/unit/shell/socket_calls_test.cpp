// A message on the IPC socket becomes the same call the core gets over HTTP:
// the body untouched and with the parser's spare room, header names in lower
// case and values decoded once. The refusals are covered through the host.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/socket_calls.hpp"

namespace tessarine::shell {
namespace {

std::string with_head(const std::string& head, const std::string& body) {
  const auto n = static_cast<std::uint32_t>(head.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  return out + head + body;
}

TEST(SocketCalls, ACallCarriesItsBodyAndDecodedHeaders) {
  const std::string body("\x00\x01 binary \xff", 12);
  auto call = read_socket_call(with_head(
      R"({"id":7,"command":"plugin:fs|write_file","raw":true,"headers":{"Path":"%2Fdata%2Fa%20%F0%9F%A7%BE.pdf","options":"{}"}})", body));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->request.command, "plugin:fs|write_file");
  EXPECT_TRUE(call->request.raw);
  EXPECT_EQ(call->request.headers.at("path"), "/data/a \xF0\x9F\xA7\xBE.pdf");
  EXPECT_EQ(call->request.headers.at("options"), "{}");
  EXPECT_EQ(call->request.body, body);
  EXPECT_GE(call->request.body.capacity() - call->request.body.size(), kIpcBodySpare);
  EXPECT_TRUE(call->request.invoke_key.empty()) << "the key is the socket's, never the message's";
}

TEST(SocketCalls, AnAnswerCarriesItsIdStatusAndBytes) {
  IpcReply failed{200, "text/plain; charset=utf-8", "Command x not found", {{std::string(kFailedHeader), "1"}}};
  std::string message = write_socket_answer(9007199254740991u, failed);
  const std::size_t n = (static_cast<unsigned char>(message[2]) << 8) | static_cast<unsigned char>(message[3]);
  EXPECT_EQ(nlohmann::json::parse(message.substr(4, n)),
            (nlohmann::json{{"id", 9007199254740991u}, {"status", 200}, {"failed", true}, {"type", "text/plain; charset=utf-8"}}));
  EXPECT_EQ(message.substr(4 + n), "Command x not found");
}

}  // namespace
}  // namespace tessarine::shell
