"""Which capture files a command line names: folders searched by magic
number, patterns the shell left alone, each file once."""
import os
import tempfile
import unittest

from mgdump_cluster import inputs

from . import captures


class CaptureFilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="mgdump-inputs-test-")
        self.root = self.folder.name
        os.makedirs(os.path.join(self.root, "gw1", "older"))
        for name in ("gw1/b.pcap", "gw1/a.cap", "gw1/older/c.pcap"):
            with open(os.path.join(self.root, name), "wb") as stream:
                stream.write(captures.PCAP_HEADER)
        with open(os.path.join(self.root, "gw1", "notes.txt"), "w") as stream:
            stream.write("rotated every 30 s\n")
        with open(os.path.join(self.root, "gw1", "ng.pcapng"), "wb") as stream:
            stream.write(bytes.fromhex("0a0d0d0a") + bytes(24))

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.root, name)

    def test_a_folder_gives_its_captures_by_magic_number_in_name_order(self):
        self.assertEqual(inputs.capture_files([self.path("gw1")]),
                         [self.path(n) for n in ("gw1/a.cap", "gw1/b.pcap", "gw1/ng.pcapng", "gw1/older/c.pcap")])

    def test_patterns_and_repeats(self):
        os.symlink(self.path("gw1/b.pcap"), self.path("link.pcap"))
        cases = [
            # A pattern the shell left alone is expanded; a folder it matches is searched.
            ([self.path("gw1/*.pcap")], [self.path("gw1/b.pcap")]),
            ([self.path("gw*")], inputs.capture_files([self.path("gw1")])),
            # A file named twice, or through a link, is read once, where first named.
            ([self.path("gw1/b.pcap"), self.path("link.pcap"), self.path("gw1/a.cap")],
             [self.path("gw1/b.pcap"), self.path("gw1/a.cap")]),
            # A file named on its own is taken as it is, capture or not.
            ([self.path("gw1/notes.txt")], [self.path("gw1/notes.txt")]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(inputs.capture_files(words), expected)

    def test_what_names_nothing_is_refused(self):
        empty = self.path("empty")
        os.mkdir(empty)
        cases = [
            ([self.path("missing.pcap")], f"{self.path('missing.pcap')}: no such file or directory"),
            ([self.path("gw1/*.pcapx")], f"{self.path('gw1/*.pcapx')}: no file matches"),
            ([empty], "no capture files found"),
        ]
        for words, message in cases:
            with self.subTest(words=words):
                with self.assertRaises(inputs.InputError) as raised:
                    inputs.capture_files(words)
                self.assertEqual(str(raised.exception), message)

    def test_a_capture_point_is_the_folder_of_the_file_a_link_names(self):
        os.symlink(self.path("gw1/older/c.pcap"), self.path("c.pcap"))
        self.assertEqual(inputs.capture_point(self.path("c.pcap")), os.path.realpath(self.path("gw1/older")))


if __name__ == "__main__":
    unittest.main()
