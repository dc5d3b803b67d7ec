// The DANFE NFC-e as ESC/POS bytes for the thermal printers shops use: the printer is reset
// (ESC @) and given its code table (ESC t), the roll's lines are written at the model's
// columns in that table (bold by ESC E, alignment by ESC a), the QR code by the printer's own
// GS ( k commands (model 2, level M, the model's module size, the note's text as its bytes),
// and each note ends with a paper cut (GS V). A note's text never carries a control byte to
// the printer: what is below a blank or outside the table is written as a blank or "?".
// Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "DanfeBobinaModelo.h"
#include "DanfeNota.h"

namespace kel::danfe {

// aCopias times the notes, each copy complete with its cut. Raises EkelException when the
// code table cannot be used on this system.
std::string EscPosBobina(const std::vector<NotaDanfe>& aNotas, const ModeloBobina& aModelo,
                         const std::string& aDelimitador, int aCopias = 1);

}  // namespace kel::danfe
