"""Builds a small AP214 model, a product with a complex unit, every value checked, and writes it.

usage: python3 build_with_unit.py OUT.stp
"""
import sys

import dxsdmstep

f = dxsdmstep.new("AUTOMOTIVE_DESIGN")
application = f.create("APPLICATION_CONTEXT", application="mechanical design")
context = f.create("PRODUCT_CONTEXT", name="", frame_of_reference=application, discipline_type="mechanical")
f.create("PRODUCT", id="bolt", name="bolt", description="bolt", frame_of_reference=(context,))
f.create_complex(["SI_UNIT", "LENGTH_UNIT", "NAMED_UNIT"], prefix="MILLI", name="METRE")
f.write(sys.argv[1])
print("written")
