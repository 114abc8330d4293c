/*
 * Picks the reply's three fields by name and keeps them as unparsed text.
 */
#include "encoding/CUnSerializeRegister.h"

void CUnSerializeRegister::Resolve(const IpcHead&, bsp::BStruct& bstruct) {
    subscribePolicy = bstruct["SubscribePolicy"].ToString();
    sendData = bstruct["SendData"].ToString();
    reportPolicyState = bstruct["ReportPolicyState"].ToString();
}
