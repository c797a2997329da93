#!/usr/bin/env python3
"""Records from an audio server's source the way a volume meter does: one
stream with PA_STREAM_PEAK_DETECT, through libpulse (ctypes: the tools that
come with the server have no option for it).

    peak_meter.py SOURCE

It prints "ready" once the stream records, then reads and drops what comes
until standard input closes or it is ended.
"""

import ctypes
import os
import select
import sys

PA_CONTEXT_READY = 4
PA_CONTEXT_FAILED = 5
PA_CONTEXT_TERMINATED = 6
PA_STREAM_READY = 2
PA_STREAM_FAILED = 3
PA_STREAM_TERMINATED = 4
PA_CONTEXT_NOAUTOSPAWN = 1
PA_STREAM_PEAK_DETECT = 0x0800
PA_STREAM_ADJUST_LATENCY = 0x2000
PA_SAMPLE_FLOAT32LE = 5


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32),
                ("channels", ctypes.c_uint8)]


def main():
    source = sys.argv[1].encode()
    pa = ctypes.CDLL("libpulse.so.0")
    pa.pa_mainloop_new.restype = ctypes.c_void_p
    pa.pa_mainloop_get_api.restype = ctypes.c_void_p
    pa.pa_mainloop_get_api.argtypes = [ctypes.c_void_p]
    pa.pa_mainloop_iterate.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int)]
    pa.pa_context_new.restype = ctypes.c_void_p
    pa.pa_context_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    pa.pa_context_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                      ctypes.c_void_p]
    pa.pa_context_get_state.argtypes = [ctypes.c_void_p]
    pa.pa_stream_new.restype = ctypes.c_void_p
    pa.pa_stream_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                 ctypes.POINTER(SampleSpec), ctypes.c_void_p]
    pa.pa_stream_connect_record.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                            ctypes.c_void_p, ctypes.c_int]
    pa.pa_stream_get_state.argtypes = [ctypes.c_void_p]
    pa.pa_stream_peek.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                  ctypes.POINTER(ctypes.c_size_t)]
    pa.pa_stream_drop.argtypes = [ctypes.c_void_p]
    pa.pa_stream_readable_size.restype = ctypes.c_size_t
    pa.pa_stream_readable_size.argtypes = [ctypes.c_void_p]

    loop = pa.pa_mainloop_new()
    api = pa.pa_mainloop_get_api(loop)

    def iterate_until(done, failed):
        while not done():
            if failed():
                sys.exit("peak_meter: the server refused")
            if pa.pa_mainloop_iterate(loop, 1, None) < 0:
                sys.exit("peak_meter: the main loop ended")

    context = pa.pa_context_new(api, b"calmora-e2e-peak-meter")
    if pa.pa_context_connect(context, None, PA_CONTEXT_NOAUTOSPAWN, None) < 0:
        sys.exit("peak_meter: no audio server")
    iterate_until(lambda: pa.pa_context_get_state(context) == PA_CONTEXT_READY,
                  lambda: pa.pa_context_get_state(context) in (PA_CONTEXT_FAILED,
                                                                PA_CONTEXT_TERMINATED))
    sample = SampleSpec(PA_SAMPLE_FLOAT32LE, 25, 1)
    stream = pa.pa_stream_new(context, b"Peak detect", ctypes.byref(sample), None)
    if pa.pa_stream_connect_record(stream, source, None,
                                   PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY) < 0:
        sys.exit("peak_meter: the stream did not connect")
    iterate_until(lambda: pa.pa_stream_get_state(stream) == PA_STREAM_READY,
                  lambda: pa.pa_stream_get_state(stream) in (PA_STREAM_FAILED,
                                                              PA_STREAM_TERMINATED))
    print("ready", flush=True)

    data = ctypes.c_void_p()
    size = ctypes.c_size_t()
    while True:
        # A few iterations at a time, then a look at standard input.
        for _ in range(10):
            pa.pa_mainloop_iterate(loop, 0, None)
            while pa.pa_stream_readable_size(stream) > 0:
                if pa.pa_stream_peek(stream, ctypes.byref(data), ctypes.byref(size)) < 0:
                    break
                if size.value == 0:
                    break
                pa.pa_stream_drop(stream)
        ready, _, _ = select.select([sys.stdin], [], [], 0.05)
        if ready and not os.read(sys.stdin.fileno(), 4096):
            return


if __name__ == "__main__":
    main()
