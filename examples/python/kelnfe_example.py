#!/usr/bin/env python3
"""kelNFeLib from Python through ctypes, with the second form of the exports.

The second form (kelc_X) never raises: it returns a status (0 when the call worked), hands the
result through a pointer and, on failure, the exception's class and message through a kelError.
Every text result is an OLE string (UTF-16) that the caller frees with SysFreeString; a kelError
is freed with kelFreeError.

    python3 kelnfe_example.py [path/to/libkelNFELib.so]

The library reads nfeConfig.ini from its program directory (KELNFE_HOME, or the folder of the
running program).
"""
import ctypes
import sys

KELNFE_OK = 0
KELNFE_ERROR = 1

BSTR = ctypes.POINTER(ctypes.c_uint16)  # UTF-16 text; ctypes' wchar_t is 32-bit on Linux


class KelError(ctypes.Structure):
    _fields_ = [("ClassName", BSTR), ("Message", BSTR)]


def load(path):
    lib = ctypes.CDLL(path)
    lib.SysStringLen.argtypes = [BSTR]
    lib.SysStringLen.restype = ctypes.c_uint32
    lib.SysFreeString.argtypes = [BSTR]
    lib.SysFreeString.restype = None
    lib.kelFreeError.argtypes = [ctypes.POINTER(KelError)]
    lib.kelFreeError.restype = None
    lib.kelc_CalculaChaveNFe.argtypes = [BSTR] * 8 + [ctypes.POINTER(BSTR), ctypes.POINTER(KelError)]
    lib.kelc_CalculaChaveNFe.restype = ctypes.c_int32
    lib.kelc_StatusDoServico.argtypes = [BSTR, ctypes.c_int32, ctypes.POINTER(BSTR),
                                         ctypes.POINTER(KelError)]
    lib.kelc_StatusDoServico.restype = ctypes.c_int32
    return lib


def wide(text):
    """A zero-terminated UTF-16 copy of a Python string (kept alive by the caller)."""
    data = text.encode("utf-16-le")
    buffer = (ctypes.c_uint16 * (len(data) // 2 + 1))()
    ctypes.memmove(buffer, data, len(data))
    return ctypes.cast(buffer, BSTR), buffer


def text_of(lib, bstr):
    """The OLE string's text; None for a null pointer. Does not free it."""
    if not bstr:
        return None
    units = lib.SysStringLen(bstr)
    return ctypes.string_at(bstr, units * 2).decode("utf-16-le")


def take(lib, bstr):
    """The OLE string's text, freed with SysFreeString."""
    try:
        return text_of(lib, bstr)
    finally:
        lib.SysFreeString(bstr)


def access_key(lib, *fields):
    args = [wide(f) for f in fields]  # the buffers live until the call returns
    result, error = BSTR(), KelError()
    status = lib.kelc_CalculaChaveNFe(*[a[0] for a in args], ctypes.byref(result),
                                      ctypes.byref(error))
    if status != KELNFE_OK:
        failure = (status, text_of(lib, error.ClassName), text_of(lib, error.Message))
        lib.kelFreeError(ctypes.byref(error))
        raise RuntimeError("CalculaChaveNFe failed: %r" % (failure,))
    return take(lib, result)


def main():
    lib = load(sys.argv[1] if len(sys.argv) > 1 else "libkelNFELib.so")

    # Invoice 123, series 1, issued 2011-10-31 by CNPJ 12345678000195 in SP (state code 35).
    key = access_key(lib, "2011-10-31", "35", "12345678000195", "55", "1", "123", "1234", "1")
    print("access key:", key)
    assert len(key) == 44 and key.startswith("351110"), key

    # A failure crosses as a status with the exception's class and message: emission type 3
    # is refused before any configuration is read.
    result, error = BSTR(), KelError()
    status = lib.kelc_StatusDoServico(None, 3, ctypes.byref(result), ctypes.byref(error))
    class_name, message = text_of(lib, error.ClassName), text_of(lib, error.Message)
    lib.kelFreeError(ctypes.byref(error))
    print("status %d: %s: %s" % (status, class_name, message))
    assert status == KELNFE_ERROR and not result
    assert class_name == "EkelNFeCheckParams", class_name
    assert message == "Tipos de Emissão (1-Normal / 2-SCAN)", message
    assert not error.ClassName and not error.Message
    return 0


if __name__ == "__main__":
    sys.exit(main())
