/*
 * Copies a policy body's values out by key into strings the decoder owns. The fields point into a
 * body copy that the base frees once this call returns, so anything needed later must be taken
 * here.
 */
#include "encoding/CUnSerializePolicy.h"

// Keys match byte for byte, mixed case included.
void CUnSerializePolicy::Resolve(const IpcHead&, bsp::BStruct& bstruct) {
    content = bstruct["content"].ToString();
    contentVersion = bstruct["contentversion"].ToString();
    description = bstruct["description"].ToString();
    id = bstruct["id"].ToString();
    version = bstruct["version"].ToString();
    module = bstruct["module"].ToString();
    runCycle = bstruct["runcycle"].ToString();
    runAccount = bstruct["runaccount"].ToString();
    moduleSwitch = bstruct["moduleswitch"].ToString();
    isUpload = bstruct["isupload"].ToString();
    uploadCycle = bstruct["uploadcycle"].ToString();
    // The capitals in this key, Encryptedtype and Compressedtype are part of the lookup;
    // lower-casing them would ask for different keys.
    isEncrypted = bstruct["isEncrypted"].ToString();
    encryptedType = bstruct["Encryptedtype"].ToString();
    isCompressed = bstruct["iscompressed"].ToString();
    compressedType = bstruct["Compressedtype"].ToString();
    deadline = bstruct["deadline"].ToString();
    note = bstruct["note"].ToString();
    state = bstruct["state"].ToString();
}
