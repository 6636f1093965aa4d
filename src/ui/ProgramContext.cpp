/*
 * Creates the program's long-lived windows and the relay socket together, each owned by a
 * unique_ptr.
 */
#include "ProgramContext.h"

#include "SecondaryWindows.h"
#include "TMessageForm.h"
#include "TTextContainer.h"

#include <TcpRelaySocket.h>

namespace zalvo {

ProgramWindows::ProgramWindows()
    : details(std::make_unique<TFormDetails>()), gprsSocket(std::make_unique<TcpRelaySocket>()),
      passwordEntry(std::make_unique<TPWForm>()), dialog(std::make_unique<TFormDialog>()),
      update(std::make_unique<TFormUpdate>()), message(std::make_unique<TMessageForm>()),
      newPassword(std::make_unique<TNewPW>()), eventInfo(std::make_unique<TEListInfoForm>()),
      onOffMode(std::make_unique<TFormOnOffMode>()), texts(std::make_unique<TTextContainer>()) {}

// Defined here because deleting needs the complete types, which the header only forward-declares;
// members go in reverse order, texts first.
ProgramWindows::~ProgramWindows() = default;

} // namespace zalvo
