"""The recorder's fixed 256-colour palette, written out here on its own (not
read from the program's source), and the reduction a frame's pixel undergoes:
the nearest entry by squared distance, ties to the lowest index."""

# Red, green, blue in hexadecimal, eight entries a row; the comment is the
# first index of the row.
TABLE = """
    000000 800000 008000 808000 000080 800080 008080 C0C0C0  # 0
    C0DCC0 A6CAF0 FFF0D4 FFE2B1 FFD48E FFC66B FFB848 FFAA25  # 8
    FFAA00 DC9200 B97A00 966200 734A00 503200 FFE3D4 FFC7B1  # 16
    FFAB8E FF8F6B FF7348 FF5725 FF5500 DC4900 B93D00 963100  # 24
    732500 501900 FFD4D4 FFB1B1 FF8E8E FF6B6B FF4848 FF2525  # 32
    FE0000 DC0000 B90000 960000 730000 500000 FFD4E3 FFB1C7  # 40
    FF8EAB FF6B8F FF4873 FF2557 FF0055 DC0049 B9003D 960031  # 48
    730025 500019 FFD4F0 FFB1E2 FF8ED4 FF6BC6 FF48B8 FF25AA  # 56
    FF00AA DC0092 B9007A 960062 73004A 500032 FFD4FF FFB1FF  # 64
    FF8EFF FF6BFF FF48FF FF25FF FE00FE DC00DC B900B9 960096  # 72
    730073 500050 F0D4FF E2B1FF D48EFF C66BFF B848FF AA25FF  # 80
    AA00FF 9200DC 7A00B9 620096 4A0073 320050 E3D4FF C7B1FF  # 88
    AB8EFF 8F6BFF 7348FF 5725FF 5500FF 4900DC 3D00B9 310096  # 96
    250073 190050 D4D4FF B1B1FF 8E8EFF 6B6BFF 4848FF 2525FF  # 104
    0000FE 0000DC 0000B9 000096 000073 000050 D4E3FF B1C7FF  # 112
    8EABFF 6B8FFF 4873FF 2557FF 0055FF 0049DC 003DB9 003196  # 120
    002573 001950 D4F0FF B1E2FF 8ED4FF 6BC6FF 48B8FF 25AAFF  # 128
    00AAFF 0092DC 007AB9 006296 004A73 003250 D4FFFF B1FFFF  # 136
    8EFFFF 6BFFFF 48FFFF 25FFFF 00FEFE 00DCDC 00B9B9 009696  # 144
    007373 005050 D4FFF0 B1FFE2 8EFFD4 6BFFC6 48FFB8 25FFAA  # 152
    00FFAA 00DC92 00B97A 009662 00734A 005032 D4FFE3 B1FFC7  # 160
    8EFFAB 6BFF8F 48FF73 25FF57 00FF55 00DC49 00B93D 009631  # 168
    007325 005019 D4FFD4 B1FFB1 8EFF8E 6BFF6B 48FF48 25FF25  # 176
    00FE00 00DC00 00B900 009600 007300 005000 E3FFD4 C7FFB1  # 184
    ABFF8E 8FFF6B 73FF48 57FF25 55FF00 49DC00 3DB900 319600  # 192
    257300 195000 F0FFD4 E2FFB1 D4FF8E C6FF6B B8FF48 AAFF25  # 200
    AAFF00 92DC00 7AB900 629600 4A7300 325000 FFFFD4 FFFFB1  # 208
    FFFF8E FFFF6B FFFF48 FFFF25 FEFE00 DCDC00 B9B900 969600  # 216
    737300 505000 F2F2F2 E6E6E6 DADADA CECECE C2C2C2 B6B6B6  # 224
    AAAAAA 9E9E9E 929292 868686 7A7A7A 6E6E6E 626262 565656  # 232
    4A4A4A 3E3E3E 323232 262626 1A1A1A 0E0E0E FFFBF0 A0A0A4  # 240
    808080 FF0000 00FF00 FFFF00 0000FF FF00FF 00FFFF FFFFFF  # 248
"""

PALETTE = [tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in TABLE.split() if not h.startswith("#")
           and len(h) == 6]


def _check():
    """What the table's layout says, checked against the written-out rows so
    that a typing slip shows at once."""
    assert len(PALETTE) == 256
    assert len(set(PALETTE)) == 256, "no colour twice"
    assert PALETTE[:10] == [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
                            (0, 128, 128), (192, 192, 192), (192, 220, 192), (166, 202, 240)]
    assert PALETTE[226:246] == [(v, v, v) for v in range(242, 13, -12)], "twenty greys, 242 down to 14"
    assert PALETTE[246:] == [(255, 251, 240), (160, 160, 164), (128, 128, 128), (255, 0, 0), (0, 255, 0),
                             (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
    for k in range(18):
        ramp = PALETTE[10 + 12 * k:22 + 12 * k]
        hue = ramp[6]
        strongest = max(range(3), key=lambda c: hue[c])
        assert [shade[strongest] for shade in ramp[7:]] == [220, 185, 150, 115, 80], k
        assert all(min(t) > min(hue) for t in ramp[:6]), f"ramp {k}: tints are lighter than the hue"
    assert [PALETTE[i] for i in (40, 76, 112, 148, 184, 220)] == [
        (254, 0, 0), (254, 0, 254), (0, 0, 254), (0, 254, 254), (0, 254, 0), (254, 254, 0)]


_check()
RGB_BYTES = bytes(c for colour in PALETTE for c in colour)


def nearest(colour):
    """The entry the recorder picks for an (r, g, b) colour."""
    r, g, b = colour[:3]
    best, best_distance = None, 200000
    for entry in PALETTE:
        distance = (entry[0] - r) ** 2 + (entry[1] - g) ** 2 + (entry[2] - b) ** 2
        if distance == 0:
            return entry
        if distance < best_distance:
            best, best_distance = entry, distance
    return best
