"""What the tools share to drive engines and play games: one UCI driver (uci), one openings
reader and the Chess960 starts (openings), one game loop with one set of rules that end a game
(games) and one runner that shares games out among threads and scores matches (runner)."""
