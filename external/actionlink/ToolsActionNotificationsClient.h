#pragma once

#include <memory>
#include <string>

class QLocalSocket;
class ToolsActionNotification;

/// Blocking client of one local channel: connect, send frames (text plus one NUL), read the
/// listener's unterminated reply, close. Works without an event loop; use it on one thread.
class ToolsActionNotificationsClient
{
public:
    explicit ToolsActionNotificationsClient(const std::string &serverName);
    virtual ~ToolsActionNotificationsClient();

    /// serialize() of the notification as one frame.
    virtual bool sendMessage(const ToolsActionNotification &notification);
    /// The text up to its first NUL, then one NUL; true once every byte is written.
    virtual bool sendMessage(const std::string &message);
    /// The reply: stops when the bytes read form one complete JSON object, at end of stream or
    /// after 2 s. False when nothing came at all.
    virtual bool readMessage(std::string &message);
    /// False when nobody listens (waits at most 2 s).
    virtual bool openConnection();
    virtual void closeConnection();

private:
    std::string m_serverName;
    std::unique_ptr<QLocalSocket> m_socket;
};
