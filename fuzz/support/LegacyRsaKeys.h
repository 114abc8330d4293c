#pragma once

// Makes OpenSSL decode the RSA key of every certificate with its built-in
// RSA method instead of looking a decoder up among its providers for each
// one: OpenSSL 3.0 spends about 140 us a certificate on that look-up (540 us
// under ASan), most of what a signature input costs. Keys, signatures and
// chains come out the same; only the fuzz targets do this, once, at start-up.
// False when OpenSSL refuses.
bool UseBuiltInRsaKeyMethod();
