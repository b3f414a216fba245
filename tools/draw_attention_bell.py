#!/usr/bin/env python3
# Draws src/windows/tray-attention.png: a black ringing bell, 88 x 88 RGBA,
# anti-aliased by 4 x 4 supersampling. Usage: draw_attention_bell.py OUTPUT
import math, struct, sys, zlib
N=88; S=4  # supersampling
def inside(x,y):
    # coordinates in 0..88
    cx=44.0
    # bell body: from top y=14 to rim y=62; half width grows from 6 at top (dome) to 24 at rim
    # dome: circle centred (44,30) r=16 for y<30
    if 14<=y<=30:
        if (x-cx)**2+(y-30)**2<=16**2: return True
    if 30<y<=60:
        t=(y-30)/30.0
        hw=16+8*t**1.6
        if abs(x-cx)<=hw: return True
    # rim: rounded bar y 60..66, half width 27
    if 60<y<=66 and abs(x-cx)<=27-max(0,(y-63))*1.0: return True
    # clapper: circle below rim
    if (x-cx)**2+(y-71)**2<=6**2: return True
    # handle knob on top
    if (x-cx)**2+(y-12)**2<=4**2: return True
    # motion strokes: arcs on each side
    for side in (-1,1):
        ax=cx; ay=36
        r=math.hypot(x-ax,y-ay)
        ang=math.degrees(math.atan2(y-ay,(x-ax)*side))
        for rr in (30,37):
            if abs(r-rr)<=1.8 and -40<=ang<=10: return True
    return False
rows=[]
for j in range(N):
    row=bytearray([0])
    for i in range(N):
        c=0
        for sj in range(S):
            for si in range(S):
                if inside(i+(si+0.5)/S, j+(sj+0.5)/S): c+=1
        a=round(255*c/(S*S))
        row+=bytes([0,0,0,a])
    rows.append(bytes(row))
raw=b''.join(rows)
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',N,N,8,6,0,0,0))+chunk(b'IDAT',zlib.compress(raw,9))+chunk(b'IEND',b'')
open(sys.argv[1],'wb').write(png)
