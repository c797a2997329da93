"""Hostile calls through the page bridge: each gets a clear error or a correct answer, the settings file changes only when it should, and the program keeps answering."""

GROUPS = {"hostile_bridge": []}
