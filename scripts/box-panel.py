#!/usr/bin/python3
"""box-panel.py BOARD.dts: the vexpress-a9 device tree (decompiled) with a
handheld's display, on stdout. The daughterboard's CLCD drives a 320x240
panel in place of the HDMI bridge, at a memory bandwidth that leaves its
driver 16 bits per pixel; the motherboard's CLCD and the bridge are off."""
import re
import sys

PANEL = '''
	box-panel {
		compatible = "panel-dpi";

		panel-timing {
			clock-frequency = <6400000>;
			hactive = <320>;
			vactive = <240>;
			hfront-porch = <20>;
			hback-porch = <38>;
			hsync-len = <30>;
			vfront-porch = <4>;
			vback-porch = <15>;
			vsync-len = <3>;
		};

		port {
			box_panel_in: endpoint {
				remote-endpoint = <%s>;
			};
		};
	};
'''


def block(text, name):
    """(start, end) of the node `name {` ... `};`, end past its closing brace."""
    m = re.search(r'^\s*%s \{\n' % re.escape(name), text, re.M)
    if not m:
        sys.exit('box-panel: no node %s' % name)
    depth, i = 0, m.end() - 2
    while True:
        c = text[i]
        depth += c == '{'
        depth -= c == '}'
        i += 1
        if depth == 0:
            return m.start(), text.index(';', i) + 1


def edit(text, name, change):
    a, b = block(text, name)
    return text[:a] + change(text[a:b]) + text[b:]


def disabled(node):
    return node.replace('{\n', '{\n\t\tstatus = "disabled";\n', 1)


def main():
    text = open(sys.argv[1]).read()
    a, b = block(text, 'clcd@10020000')
    clcd = text[a:b]
    own = re.search(r'phandle = <(0x[0-9a-f]+)>', clcd).group(1)   # the CLCD's endpoint
    clcd = re.sub(r'max-memory-bandwidth = <[^>]*>', 'max-memory-bandwidth = <16000000>', clcd)
    clcd = re.sub(r'remote-endpoint = <[^>]*>', 'remote-endpoint = <&box_panel_in>', clcd)
    text = text[:a] + clcd + text[b:]
    text = edit(text, 'clcd@1f000', disabled)
    text = edit(text, 'dvi-transmitter@39', disabled)
    end = text.rstrip().rindex('};')
    sys.stdout.write(text[:end] + PANEL % own + text[end:])


if __name__ == '__main__':
    main()
