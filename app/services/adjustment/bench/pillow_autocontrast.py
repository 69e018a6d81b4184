"""Times Pillow's ImageOps.autocontrast (cutoff 0.25 %) on an RGB picture file, in process.

  pillow_autocontrast.py PICTURE REPEATS   prints the median wall and CPU seconds of one call
"""
import statistics
import sys
import time

from PIL import Image, ImageOps


def main():
    picture = Image.open(sys.argv[1]).convert("RGB")
    picture.load()
    repeats = int(sys.argv[2])
    ImageOps.autocontrast(picture, cutoff=0.25)  # warm-up
    wall, cpu = [], []
    for _ in range(repeats):
        start, start_cpu = time.perf_counter(), time.process_time()
        ImageOps.autocontrast(picture, cutoff=0.25)
        cpu.append(time.process_time() - start_cpu)
        wall.append(time.perf_counter() - start)
    print(statistics.median(wall), statistics.median(cpu))


if __name__ == "__main__":
    main()
