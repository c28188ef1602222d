#!/usr/bin/python3
"""GStreamer's RTSP server as the reference of the fan-out benchmark.

Usage: gst_rtsp_ref.py PORT FILE.mp4
Serves the MPEG-4 video of FILE.mp4 at rtsp://127.0.0.1:PORT/cam through
"filesrc ! qtdemux ! rtpmp4vpay", one shared pipeline for every viewer, and
prints "ready" once it listens.  Runs until killed.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    port, path = sys.argv[1], sys.argv[2]
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(port)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( filesrc location=%s ! qtdemux ! rtpmp4vpay name=pay0 pt=96 )" % path)
    factory.set_shared(True)
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        print("cannot listen", flush=True)
        sys.exit(1)
    print("ready", flush=True)
    GLib.MainLoop().run()


main()
