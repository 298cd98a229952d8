"""What the tools share to drive engines and play games: one UCI driver (uci), one openings
reader and the Chess960 starts (openings), one game loop with one set of rules that end a game
(games), one runner that shares games out among threads and scores matches (runner), the PGN of
played games (pgn), and the command line's common parts: whole --help, the word on a missing
package, where generated files go (cli)."""
