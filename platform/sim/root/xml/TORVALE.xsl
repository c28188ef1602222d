<?xml version="1.0" encoding="UTF-8"?>
<!-- The AVI backup index page as a browser shows it: the title bar, then a
     table of the recordings, one row per AVI file with its link. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/backup">
    <html>
      <head>
        <title>Backup</title>
        <style type="text/css">
          body { font-family: arial, sans-serif; margin: 0; }
          table { border-collapse: collapse; margin: 8px; }
          th, td { border: 1px solid #8090b0; padding: 2px 8px; }
          th { background: #d0d8f0; }
        </style>
      </head>
      <body>
        <img src="./xml/top_bar.bmp" alt=""/>
        <h2><img src="./xml/t_backup.bmp" alt=""/> Backup</h2>
        <table>
          <tr><th>CAM</th><th>START</th><th>END</th><th>DURATION</th><th>FILE</th><th>SIZE</th></tr>
          <xsl:for-each select="item">
            <tr>
              <td><xsl:value-of select="CAM"/></td>
              <td><xsl:value-of select="START"/></td>
              <td><xsl:value-of select="END"/></td>
              <td><xsl:value-of select="DURATION"/></td>
              <td><a href="{FILELINK}"><xsl:value-of select="FILE"/></a></td>
              <td><xsl:value-of select="SIZE"/></td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
