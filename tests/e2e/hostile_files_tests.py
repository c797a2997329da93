"""Hostile settings files and folders: the start-up's fatal line or a working program, and the person's file never overwritten with less than it held."""

GROUPS = {"hostile_files": []}
