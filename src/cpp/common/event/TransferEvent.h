#pragma once

// Activity codes of the transfer notifications (EventSender::sendTransportStatus), with the
// names the sync process writes for them.

namespace Nembrik {

enum TransferEvent : int {
    SEND_DATA_BEGIN = 17,    // an upload starts: the item's size
    RECEIVE_DATA_BEGIN = 19, // a download starts: the item's size
    DATA_RECEIVED = 20,      // bytes of a download on disk
    DATA_SENT = 22,          // bytes of an upload sent
};

} // namespace Nembrik
