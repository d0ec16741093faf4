"""An emulated Zova box, written from the box's external interfaces only."""
