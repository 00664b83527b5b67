/*
 * Finds, captures and closes windows of other processes over an xcb connection of its own.
 * visibleWindowsOf yields the ids that grab and requestClose take. All three check isConnected
 * first, so without a usable display they return an empty result or false. Queries wait for their
 * reply, while the close message is only sent.
 */
#include "ui/ForeignWindows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb replies come from malloc and belong to the caller, and a failed request gives null.
// unique_ptr covers both, as it skips the deleter for null.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T *raw) { return Reply<T>(raw, &std::free); }

} // namespace

ForeignWindows::ForeignWindows()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, so the error is asked for here and the
    // destructor can disconnect in either case.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // A display such as ":0.1" gives screenNumber 1, so the iterator moves one step on to the
    // second screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem)
        m_root = screens.data->root;
}

ForeignWindows::~ForeignWindows()
{
    xcb_disconnect(m_connection);
}

bool ForeignWindows::isConnected() const
{
    return !xcb_connection_has_error(m_connection) && m_root != 0;
}

uint32_t ForeignWindows::atom(const char *name)
{
    // The 0 lets the server create an unknown atom, so XCB_ATOM_NONE means the request itself
    // failed.
    auto answer = reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : XCB_ATOM_NONE;
}

std::vector<ForeignWindows::Window> ForeignWindows::visibleWindowsOf(qint64 pid)
{
    std::vector<Window> found;
    if (!isConnected())
        return found;
    const uint32_t pidAtom = atom("_NET_WM_PID");
    const uint32_t nameAtom = atom("_NET_WM_NAME");
    const uint32_t utf8Atom = atom("UTF8_STRING");
    auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        auto owner = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // One 32-bit item was requested, so a matching property has 4 bytes and a missing or
        // differently typed one has 0. A null reply covers a window destroyed since the tree was
        // read.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const uint32_t *>(xcb_get_property_value(owner.get())) != static_cast<uint32_t>(pid))
            continue;
        auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // The length is in 4-byte units, so at most 4096 bytes of the title are read.
        auto name = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, nameAtom, utf8Atom, 0, 1024), nullptr));
        Window w;
        w.id = window;
        if (name)
            w.title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.get())),
                                        xcb_get_property_value_length(name.get()));
        found.push_back(w);
    }
    return found;
}

QImage ForeignWindows::grab(uint32_t window)
{
    if (!isConnected())
        return QImage();
    auto geometry = reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!geometry || geometry->depth < 24)
        return QImage();
    auto image = reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
        nullptr));
    // An 800 by 600 window needs 1920000 bytes; with less, QImage would read past the reply.
    // QImage only wraps that memory, so copy() has to run before image frees it.
    if (!image || xcb_get_image_data_length(image.get()) < geometry->width * geometry->height * 4)
        return QImage();
    // 24 and 32 bit deep visuals lay a pixel out as 32 bit BGRX (or BGRA).
    return QImage(xcb_get_image_data(image.get()), geometry->width, geometry->height, geometry->width * 4,
                  QImage::Format_RGB32)
        .copy();
}

bool ForeignWindows::requestClose(uint32_t window)
{
    if (!isConnected())
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // True means the message went out, not that the window has closed: the application may still
    // ask its user or ignore it.
    return xcb_flush(m_connection) > 0;
}
