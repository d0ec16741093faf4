// The thumbnail queue over the transfer-owner layer itself (kept apart so
// that the queue's own tests run over a transport of their own).
#include "ThumbnailQueue.h"

CThumbnailQueue::Transport CThumbnailQueue::DefaultTransport() {
  Transport t;
  t.start = [](const TransferRequest& r) { return transfer_start(r); };
  t.stop = [](TransferId id) { return transfer_stop(id); };
  t.setSink = [](TransferSink sink) { transfer_owner_set_sink(XFER_OWNER_THUMBNAILS, std::move(sink)); };
  return t;
}

CThumbnailQueue::CThumbnailQueue(CTreeViewSpace& model) : CThumbnailQueue(model, DefaultTransport()) {}
