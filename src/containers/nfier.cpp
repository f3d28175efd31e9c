// Notifiers: client procedures broadcast in registration order.
#include <zrcore/nfier.h>
#include <zrcore/ptr.h>

namespace {

// Keeps client records in an array and calls the procedure of each one with a broadcast argument.
// Registering allocates a record that the notifier owns until it is unregistered or the notifier
// is disposed; the returned pointer is the handle for unregistering and for client data.
NfierClient* ClientAt(const Nfier* notifier, int i) {
  return reinterpret_cast<NfierClient*>(static_cast<intptr_t*>(notifier->buf)[i]);
}

}  // namespace

Nfier* NFIER_New(void) {
  return ARRAY_New();
}

void NFIER_Dispose(Nfier* notifier) {
  for (int i = 0; i < notifier->len; i++) PTR_Dispose(ClientAt(notifier, i));
  ARRAY_Dispose(notifier);
}

NfierClient* NFIER_RegisterClientDS(Nfier* notifier, NfierProc proc, intptr_t) {
  auto* client = static_cast<NfierClient*>(PTR_New(sizeof(NfierClient)));
  if (client == nullptr) return nullptr;
  client->clientData = 0;
  client->proc = proc;
  ARRAY_AddElt(notifier, reinterpret_cast<intptr_t>(client));
  return client;
}

void NFIER_UnregisterClient(Nfier* notifier, NfierClient* client) {
  ARRAY_RemoveElt(notifier, reinterpret_cast<intptr_t>(client));
  PTR_Dispose(client);
}

Nfier* NFIER_Broadcast(Nfier* notifier, intptr_t argument) {
  // The length and buffer are read afresh on each pass, so a client appended by a procedure is
  // called in the same broadcast.
  for (int i = 0; i < notifier->len; i++) {
    NfierClient* client = ClientAt(notifier, i);
    client->proc(client, argument);
  }
  return notifier;
}

NfierClient* NFIER_SetClientData(NfierClient* client, intptr_t data) {
  client->clientData = data;
  return client;
}

intptr_t NFIER_GetClientData(const NfierClient* client) {
  return client->clientData;
}
